// The sample application's extension module: reads a small text file.
#pragma once

#ifdef HELLO_TEXT_BUILD
#define HELLO_TEXT_API extern "C" __declspec(dllexport)
#else
#define HELLO_TEXT_API extern "C" __declspec(dllimport)
#endif

// Reads up to capacity - 1 bytes of the file at path into buffer and
// terminates them; returns the byte count, or -1 when the file cannot be read.
HELLO_TEXT_API int read_text_file(const wchar_t* path, char* buffer, int capacity);
