#include "ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace norlrender
{
namespace
{
/** The permission bits a newly created file gets: read from the process's status, because
    umask() can only be read by changing it, and other threads may be creating files. */
mode_t newFileMode()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("Umask:", 0) == 0)
            return static_cast<mode_t> (0666 & ~std::stoul (line.substr (6), nullptr, 8));
    return 0644;
}

/** Makes a hidden file in `folder`, naming it in `path`; returns its descriptor, or -1 with errno
    set. The name is short: the destination's own may already be as long as the folder allows. */
int createHidden (const std::string& folder, std::string& path)
{
    path = (std::filesystem::path (folder.empty() ? std::string (".") : folder) / ".tlr-XXXXXX").string();
    return ::mkostemp (path.data(), O_CLOEXEC);
}
} // namespace

ReplacingFile::~ReplacingFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! replaced && ! hiddenPath.empty())
        ::unlink (hiddenPath.c_str());
}

std::string ReplacingFile::create (const std::string& path)
{
    destination = path;
    fd = createHidden (std::filesystem::path (path).parent_path().string(), hiddenPath);
    if (fd < 0)
    {
        hiddenPath.clear();
        return std::strerror (errno);
    }

    struct stat existing = {};
    const mode_t mode = ::stat (path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : newFileMode();
    if (::fchmod (fd, mode) != 0)
        return std::strerror (errno);
    return {};
}

std::string ReplacingFile::replace()
{
    // On the disk before it replaces anything: a crash after the rename must not leave an empty file.
    if (::fsync (fd) != 0)
        return std::strerror (errno);
    const int closed = ::close (fd);
    fd = -1;
    if (closed != 0)
        return std::strerror (errno);

    if (std::rename (hiddenPath.c_str(), destination.c_str()) != 0)
        return "could not move the finished file into place (" + std::string (std::strerror (errno)) + ")";

    replaced = true;
    return {};
}

int ReplacingFile::probe (const std::string& folder)
{
    std::string path;
    const int probeFd = createHidden (folder, path);
    if (probeFd < 0)
        return errno;

    ::close (probeFd);
    ::unlink (path.c_str());
    return 0;
}

std::string ReplacingFile::writeFully (int fd, const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const unsigned char*> (data);
    for (std::size_t written = 0; written < size;)
    {
        const auto n = ::write (fd, bytes + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? std::strerror (errno) : "nothing was written";
        written += static_cast<std::size_t> (n);
    }
    return {};
}
} // namespace norlrender
