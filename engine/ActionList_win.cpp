// The plan array's fatal errors: an error box, then the process ends on an access violation
// that nothing handles, so a broken plan can never be carried out.
#include <windows.h>

#include "engine/ActionList.h"

[[noreturn]] static void Fail(const wchar_t* text) {
    MessageBoxW(nullptr, text, L"Error !!!", MB_ICONERROR);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, 0, 0, nullptr);
    ExitProcess(EXCEPTION_ACCESS_VIOLATION); // not reached: the exception ends the process
}

void VectorAllocateFailure() { Fail(L"Vector: Allocate memory error in add(...)"); }

void VectorIndexFailure(int index) {
    wchar_t text[64];
    wsprintfW(text, L"Vector: Index out of range [], Index = %i", index);
    Fail(text);
}
