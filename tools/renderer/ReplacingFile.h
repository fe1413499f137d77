#pragma once

#include <cstddef>
#include <string>

namespace norlrender
{
/** A file written under a hidden name beside the one it is for, and renamed over that only once
    it is complete and on the disk: a failed or interrupted write never leaves a partial file, nor
    harms the file it would have replaced. */
class ReplacingFile final
{
public:
    ReplacingFile() = default;

    /** Closes the hidden file, and removes it unless it has replaced its destination. */
    ~ReplacingFile();

    /** Makes the hidden file beside `path`, with the permissions of the file it will replace, or
        else those a new file gets. Returns an empty string, or the reason it failed. */
    std::string create (const std::string& path);

    /** The hidden file, open for writing from create() until replace(). */
    int descriptor() const noexcept { return fd; }

    /** Appends the bytes; returns an empty string, or the reason it failed. */
    std::string write (const void* data, std::size_t size) { return writeFully (fd, data, size); }

    /** Puts the file on the disk, closes it and renames it over its destination. Returns an empty
        string, or the reason it failed (the destination is then as it was). */
    std::string replace();

    /** Makes a hidden file in `folder` and removes it at once: the one test that meets everything
        creating a file there would (permissions, a read-only mount, a folder such as /proc that
        takes no files). Returns 0, or the error that stopped it. */
    static int probe (const std::string& folder);

    /** Writes every byte to `fd`, going on after a signal. Returns an empty string, or the reason
        it failed. */
    static std::string writeFully (int fd, const void* data, std::size_t size);

    ReplacingFile (const ReplacingFile&) = delete;
    ReplacingFile& operator= (const ReplacingFile&) = delete;

private:
    std::string destination, hiddenPath;
    int fd = -1;
    bool replaced = false;
};
} // namespace norlrender
