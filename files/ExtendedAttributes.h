#pragma once

// Gives the file open as to exactly the extended attributes, ACL included, of the file open
// as from; false when one cannot be read, set or removed (trusted.* for an ordinary user, a
// value it may not read). A file system without extended attributes has none to give.
bool CopyExtendedAttributes(int from, int to);
