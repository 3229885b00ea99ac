// search.h - search and copy: the tree walk of one mask, the decision on each file, and
// the COPY command line handed to the command interpreter.
//
// search_tree lists one directory at a time: each file entry goes at once to
// consider_file; subdirectories are noted in the level's SubdirList and searched, in
// listing order, only after the listing has ended. consider_file counts every file in
// run_totals, asks the user when prompt_each is set, and ends the program on a Q answer.
// Texts are DOS texts: upper-case paths with backslashes, names as the listing gives them.
// Defined in src/search: search.cc (the walk), decide.cc (consider_file), list.cc
// (list_selected), copied.cc (note_copy_made), copy.cc (the command line and its run).
#pragma once

#include <cstddef>

// One queued subdirectory: its path text is the mask of its later search.
struct SubdirNode {
  SubdirNode* next;  // the next node, or null in the last one
  char* path;        // source directory, subdirectory name, "\" and the name pattern; owned
};
struct SubdirList {
  SubdirNode* head;
  SubdirNode* tail;
};

// Searches the mask's directory and every directory below it.
void search_tree(const char* mask);
// Attaches a node for the subdirectory at the tail. false (list unchanged) without memory.
bool append_subdir(SubdirList* list, const char* drive, const char* dir, const char* pattern,
                   const char* name);
// Releases every node and its path text, in list order; the list is left empty.
void free_subdir_list(SubdirList* list);

// Settles one file entry: bypassed, skipped, copied or failed; may end the program (Q).
void consider_file(const char* source_dir, const char* name, const char* pattern);

// For a list: writes the selected file's DOS path, a tab and its host path on a line of
// standard output; when its host path cannot be had, says so on standard error and notes
// the list as failed.
void list_selected(const char* source_dir, const char* name);

// After a copy of source_dir + name has been made: when it replaced a copy made earlier in
// the run (a source of the same host name), names both on standard error.
void note_copy_made(const char* source_dir, const char* name);

// Joins up to four pieces; an absent (null) or empty piece is skipped. The caller's buffer
// holds out_size bytes; -1 (out empty) when the result would not fit, else 0.
int compose_path(char* out, std::size_t out_size, const char* drive, const char* dir,
                 const char* name, const char* ext);
// Limits of the copy command's buffers.
inline constexpr std::size_t COPY_PATH_MAX = 79;      // characters of a source or target path
inline constexpr std::size_t COPY_COMMAND_MAX = 127;  // characters of the command line
// Copies source_dir + name into dest through the command interpreter. 0: copied; -1: the
// copy failed or could not be run (a path or the command line too long included).
int run_copy_command(const char* source_dir, const char* name, const char* dest);
// The command line that run_copy_command hands over, into out (COPY_COMMAND_MAX + 1 bytes),
// in the COPY line's grammar (platform/dosview/copyline.h). -1 when a path or the command
// would not fit its buffer, or a path would not read back as one word.
int compose_copy_command(char* out, const char* source_dir, const char* name, const char* dest);
