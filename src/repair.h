// The repair of filings left unfinished (the program killed, or the power
// cut): at start, each is settled from its journal before anything else
// touches the library; a filing settles its album's folder the same way
// before it begins (what an earlier filing left) and when it gives up.
#pragma once

#include <string>

#include "journal.h"

// Settles every filing that the previous run left unfinished: the album's
// folder ends up holding the earlier album or the complete new one, the
// staging folders are removed, and the tracks are either in the library or
// kept in tmp/unfiled/<n> (one "ERROR: " line says where). A journal that
// cannot be trusted is set aside; an earlier album its filing had moved aside
// beside its folder (under `musicFolder`) is then put back when its tracks
// name that album and its place is free, else a line says where it is. Does
// nothing when no filing was left unfinished.
void finishInterruptedFiling(const std::string& musicFolder = "");

// Leaves the album's folder whole after a filing that was stopped: puts the
// earlier album back when only its aside copy is left, then removes the
// staging and aside folders. `newIsIn` tells whether the album's folder is
// now the staged one. False (with an "ERROR: " line) when that could not be
// done; nothing that holds the only copy of an album is removed then.
bool settleAlbum(const Filing& filing, bool& newIsIn);
