# Test sources of this folder.
