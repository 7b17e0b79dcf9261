#pragma once
// The first start-up step: the data folder, its paths and everything loaded from it.

// The "init-paths" job: chooses DataDir, creates its folders, sets the paths,
// loads the lists and writes the first activity lines.
void InitPaths();
