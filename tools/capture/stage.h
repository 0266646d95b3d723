// The folder the show runs in: the one that holds vazov.tmp and data/.
#pragma once
#include <string>

// True when the folder holds vazov.tmp or a data/ folder.
bool stage_holds_show(const std::string& folder);
// The installed show, found from where this program lies; empty when that
// cannot be told.
std::string stage_installed();
// The folder to run in: `given` when not empty, else the current folder when
// it holds the show, else the installed one. Empty with a message when the
// chosen folder holds no show.
std::string stage_choose(const std::string& given, std::string* error);
