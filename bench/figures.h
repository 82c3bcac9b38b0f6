#pragma once

#include "harness.h"

#include <QString>
#include <vector>

namespace bench {

struct Options
{
    bool quick = false; // a third of the runs, for trying the harness out
    QString xDisplay;   // an X display for the start-up under Xvfb; empty: that row is skipped
    QString dataDir;    // scratch folder on the disk the diary would live on
    bool startupOnly = false; // only the start-up rows: no diary text, no in-process figures
    bool damagedOnly = false; // only the rows of months without line breaks
    bool typingOnly = false;  // only the typing rows
    bool windowOnly = false;  // only the rows of the main window in process: show, save, pauses
};

// Runs every figure and returns the rows of the table, in the order they are printed.
// A failed consistency check (Velmora and its floor disagreeing on the result) ends the run
// with an empty list and a message on stderr.
std::vector<Row> runFigures(const Options &options);

} // namespace bench
