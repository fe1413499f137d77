#pragma once

#include <mutex>

namespace norlrender
{
/** libsndfile keeps the error of a failed open in one global, which sf_strerror (nullptr) then
    reads: renders opening files on several threads at once take turns for the open alone. */
inline std::mutex& sndfileOpenLock()
{
    static std::mutex lock;
    return lock;
}
} // namespace norlrender
