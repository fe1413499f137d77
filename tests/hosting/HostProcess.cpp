/*
 * Answers questions about the running process from Linux's /proc files and from the bytes of an
 * ELF library, and waits for conditions with a time bound. The /proc answers are read afresh on
 * each call, so they are snapshots that may be outdated once returned. Between checks waitUntil
 * only sleeps, while pumpUntil also dispatches messages through drainMessages, so a condition that
 * depends on a message reaching the calling thread needs pumpUntil.
 */
#include "HostProcess.h"

#include "../MessageLoop.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include <cxxabi.h>
#include <elf.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace hostprocess
{
bool isMapped (const juce::File& file)
{
    struct stat info
    {
    };

    if (stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    // Each line: address range, permissions, offset, device as major:minor in hex, inode, path.
    std::ifstream maps ("/proc/self/maps");
    std::string line;

    while (std::getline (maps, line))
    {
        unsigned int devMajor = 0, devMinor = 0;
        unsigned long inode = 0;

        // The starred fields are skipped and not counted, so 3 means that both device numbers and
        // the inode were parsed. "7f00-7f10 r-xp 00000000 08:01 1234 /x.so" gives 8, 1 and 1234.
        // The device is compared too because inode numbers are unique only within one file system.
        if (std::sscanf (line.c_str(), "%*s %*s %*s %x:%x %lu", &devMajor, &devMinor, &inode) == 3
            && inode == static_cast<unsigned long> (info.st_ino) && devMajor == major (info.st_dev)
            && devMinor == minor (info.st_dev))
            return true;
    }

    return false;
}

namespace
{
/** Reads a plain structure at an offset of the file's bytes; false when it lies outside. */
template <typename Struct>
bool readAt (const juce::MemoryBlock& bytes, juce::uint64 offset, Struct& out)
{
    // Testing the offset first keeps the subtraction from wrapping. With 100 bytes and a 64-byte
    // structure, offset 36 passes and 37 fails.
    if (offset > bytes.getSize() || bytes.getSize() - offset < sizeof (Struct))
        return false;

    // Copied rather than cast in place, since a file offset need not have the structure's
    // alignment.
    std::memcpy (&out, static_cast<const char*> (bytes.getData()) + offset, sizeof (Struct));
    return true;
}

juce::String demangled (const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle (name, nullptr, nullptr, &status);
    const juce::String result (status == 0 && readable != nullptr ? readable : name);
    // __cxa_demangle allocates with malloc; the string has copied the text by now, and free
    // accepts null.
    std::free (readable);
    return result;
}
} // namespace

juce::StringArray uniqueSymbolsOf (const juce::File& library)
{
    juce::MemoryBlock bytes;
    Elf64_Ehdr header {};

    if (! library.loadFileAsData (bytes) || ! readAt (bytes, 0, header) || std::memcmp (header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64)
        return { "(not a 64-bit ELF file)" };

    juce::StringArray names;

    for (juce::uint64 i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr symbolTable {}, stringTable {};

        // For a dynamic symbol table, sh_link is the index of the section that holds its names.
        if (! readAt (bytes, header.e_shoff + i * sizeof (Elf64_Shdr), symbolTable) || symbolTable.sh_type != SHT_DYNSYM
            || ! readAt (bytes, header.e_shoff + symbolTable.sh_link * sizeof (Elf64_Shdr), stringTable)
            || stringTable.sh_offset > bytes.getSize() || bytes.getSize() - stringTable.sh_offset < stringTable.sh_size)
            continue;

        for (juce::uint64 offset = 0; offset + sizeof (Elf64_Sym) <= symbolTable.sh_size; offset += sizeof (Elf64_Sym))
        {
            Elf64_Sym symbol {};

            if (readAt (bytes, symbolTable.sh_offset + offset, symbol) && ELF64_ST_BIND (symbol.st_info) == STB_GNU_UNIQUE
                && symbol.st_name < stringTable.sh_size)
            {
                const auto* text = static_cast<const char*> (bytes.getData()) + stringTable.sh_offset + symbol.st_name;
                // The length limit ends a name without a terminator at the end of the string
                // table.
                names.add (demangled (juce::String (text, stringTable.sh_size - symbol.st_name).toRawUTF8()));
            }
        }
    }

    return names;
}

int countThreads() { return juce::File ("/proc/self/task").getNumberOfChildFiles (juce::File::findDirectories); }

juce::StringArray threadNames()
{
    juce::StringArray names;

    for (const auto& task :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        names.add (task.getFile().getChildFile ("comm").loadFileAsString().trim());

    return names;
}

bool waitUntil (const std::function<bool()>& condition, int boundMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (boundMs);

    while (! condition())
    {
        // The last check catches a condition that came true after the loop's own test.
        if (juce::Time::getMillisecondCounter() > end)
            return condition();

        juce::Thread::sleep (2);
    }

    return true;
}

bool pumpUntil (const std::function<bool()>& condition, int boundMs)
{
    const auto end = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (boundMs);

    for (;;)
    {
        // Draining before the check lets messages already queued take effect even when the bound
        // is zero.
        drainMessages();

        if (condition())
            return true;

        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (2);
    }
}

int drainMessages (int limit)
{
    int dispatched = 0;

    // Passing true makes the call return false on an empty queue instead of blocking. The limit
    // ends the loop when handlers keep posting new messages.
    while (dispatched < limit && juce::dispatchNextMessageOnSystemQueue (true))
        ++dispatched;

    return dispatched;
}
} // namespace hostprocess
