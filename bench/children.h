#pragma once

namespace bench {

// The figures that need a fresh process each (start-up, peak memory) run this program again
// with "--child <mode> <argument>"; the child prints "key value" lines and ends at once.
int runChildMode(int argc, char **argv);

// What the program's main() does before its first window: the application's name, the
// Japanese font substitutions and the interface font.
void setUpLikeVelmora();

} // namespace bench
