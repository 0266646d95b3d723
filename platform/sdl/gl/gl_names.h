// Used by the SDL back end's entry-point lookup.
#pragma once

// True when `token` is one whole word of the space-separated `list`.
bool gl_has_token(const char* list, const char* token);
// major * 10 + minor of "M.m..."; 0 when unreadable.
int gl_parse_version(const char* text);
// A gl* name beyond GL 1.1 whose version or extension the current context
// has. GL 1.1 names and names the table does not know are refused.
bool gl_name_available(const char* name);
