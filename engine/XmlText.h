// Reading the text of an element of the install scripts.
#pragma once
#include <pugixml.hpp>

// The node's first text or CDATA child, or "" when it has none.
const char* ElementText(pugi::xml_node node);
