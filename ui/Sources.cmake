# Sources of this folder, added to the shared-code target.
