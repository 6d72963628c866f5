// Reading the text of an element of the program's XML documents (install scripts, language files).
#pragma once
#include <pugixml.hpp>

// The node's first text or CDATA child, or "" when it has none.
const char* ElementText(pugi::xml_node node);
