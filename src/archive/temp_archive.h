// Rebuilding an existing archive through the temporary archive, and putting
// the finished temporary archive in the archive's place.
#pragma once

// Copies kept members of the open archive into the temporary archive in
// runs, drops deleted (d) or replaced (a, f, u) members and lets AddFile
// store a replacing file in its place. On return the archive is closed and
// either the temporary archive is open as Driver.outputHandle at its end,
// or (d only) it was given up, because no member is left or nothing was
// dropped, and Archive.existed cleared.
void RewriteArchive();

// Replaces the archive by the closed temporary archive, whose length is in
// Header.originalSize: one rename on the archive's file system, after a copy
// there when the temporary archive lies on another. The old archive stays
// untouched until the rename.
void CopyTempToArchive();
