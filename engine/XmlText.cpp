// Reading the text of an element.
#include "engine/XmlText.h"

const char* ElementText(pugi::xml_node node) {
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        // The pointer is into the document's own memory and dies with it.
        if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata)
            return child.value();
    }
    // A null node has no children, so it also ends here.
    return "";
}
