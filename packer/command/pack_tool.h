// voskar-pack as a whole: the command line in, an exit status out.
#pragma once

// Runs the tool with the process's arguments; returns 0 on success. Every
// failure ends the process with one line on standard error and a non-zero
// status, leaving no output file and no temporary behind.
int run_pack_tool(int argc, char** argv);
