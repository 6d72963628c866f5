// The judgement of a recorded file's content.
#include "uninstall/FileJudge.h"

Verdict JudgeContent(const RemovalStep& step, const ContentNow& content) {
    if (!content.read)
        return Verdict::Unreadable;
    if (!step.sha256.empty())
        return content.sha256 == step.sha256 ? Verdict::Same : Verdict::Other;
    return content.size == step.size ? Verdict::Same : Verdict::Other;
}
