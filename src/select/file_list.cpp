/*
 * Defines Files, one FileListState object that lives as long as the program.
 */
#include "select/file_list.h"

FileListState Files;
