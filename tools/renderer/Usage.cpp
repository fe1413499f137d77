/*
 * Prints the renderer's command-line help, its version line and its manual page. The wording sits
 * in constant tables that two printers walk: printUsage wraps plain text itself through fill and
 * lines up its columns, while printManualPage escapes text through roff and leaves wrapping to the
 * page formatter. A new row therefore reaches both outputs without a change to either printer,
 * whereas a new table needs a loop in both. Nothing is kept between calls, so the functions can be
 * called in any order.
 */
#include "Usage.h"

#include "ExitCodes.h"

#include <sstream>
#include <string>

#ifndef TELLANE_VERSION
#error "the build defines TELLANE_VERSION, the project's version"
#endif

namespace norlrender
{
namespace
{
// The example commands spell the name out themselves, so a new name here has to be carried into
// kExamples by hand.
constexpr const char* kName = "tellane-render";
// Used only in the manual page's NAME section, where it does not pass through roff, so it has to
// stay free of backslashes and of hyphens meant as minus signs.
constexpr const char* kSummary = "render audio files through the Tellane reverb and delay effect";

// The command forms; each follows the program's name.
constexpr const char* kForms[] = {
    "[options] INPUT OUTPUT",
    "[options] --out-dir DIR INPUT...",
    "[options] --demo OUTPUT",
    "[options] --analyze PNG",
    "--list | --list-presets | --help | --version",
};

// Adjacent literals join with nothing between them, so each piece but the last ends in a space;
// without it two words would merge.
constexpr const char* kDescription =
    "Runs Tellane over INPUT at its own sample rate and writes the stereo result with the effect's tail to "
    "OUTPUT as WAV. INPUT is recognised by its content, not its name: WAV (also RF64, extensible and 64-bit "
    "float), AIFF, FLAC, Ogg or MP3; mono or stereo, 8 to 768 kHz. A WAV whose data size is 0xFFFFFFFF, or 0 "
    "with audio behind it (a streamed or unfinished recording), is read to the end of the file or to the chunks "
    "appended after its audio; a file shorter than its header says is rendered as far as it goes, with a "
    "warning. INPUT must be a regular file (not a pipe, device or socket). Non-finite input samples (NaN, "
    "infinity) are rendered as 0, with a warning. OUTPUT - writes the WAV to standard output.";

// One row of the option list, which is only printed: a row documents an option and does not make
// the program accept it.
struct Option
{
    const char* flag;
    const char* argument; // nullptr for a switch
    const char* text;
};

// Limits, defaults and counts in these texts are plain words, so a change to one of them in the
// program has to be repeated here.
constexpr Option kOptions[] = {
    { "--state", "FILE", "start from a saved state (as the application's \"Save current state...\" writes)" },
    { "--preset", "P", "load a factory preset by name (any case) or index 0 to 17 (see --list-presets)" },
    { "--program", "P", "hall, plate, slap, symphony, double, or 0 to 4" },
    { "--set", "ID=VALUE", "set a parameter in its own unit (repeatable; see --list)" },
    { "--block", "N", "block size in samples (default 512)" },
    { "--tail", "SECONDS", "length of the tail after the input, 0 to 3600 (default: automatic)" },
    { "--float", nullptr, "write 32-bit float instead of 24-bit" },
    { "--out-dir", "DIR", "render every INPUT into DIR, several at once (see Batches)" },
    { "--jobs", "N", "with --out-dir: files rendered at once, 1 to 256 (default: the number of cores)" },
    { "--demo", nullptr, "render a built-in test phrase (clicks and a plucked tone) instead of INPUT" },
    { "--analyze", "PNG", "draw the settings' decay picture instead of rendering a file (see The decay picture)" },
    { "--quiet", nullptr, "no progress bar (it is shown only when standard error is a terminal)" },
    { "--list", nullptr, "list every parameter with its range, default and unit, then exit" },
    { "--list-presets", nullptr, "list the factory presets, then exit" },
    { "--help", nullptr, "show this text, then exit" },
    { "--version", nullptr, "show the version, then exit" },
};

constexpr const char* kOrder = "Settings apply in this order: --state, --preset, --program, then each --set. A preset "
                               "or program given by number (also --set program=N) takes a whole number in digits "
                               "alone.";

struct Topic
{
    // Printed with a colon in the help and in capitals in the manual page. Option texts refer to
    // topics by heading, as in "see Batches", so a renamed topic has to be renamed there too.
    const char* heading;
    // Places left out of an initializer are null, and both printers skip them. A fourth paragraph
    // would not compile.
    const char* paragraphs[3];
};

constexpr Topic kTopics[] = {
    { "The tail",
      { "The automatic tail ends once the output has stayed below -90 dBFS for half a second longer than the "
        "longest delay the settings make (HALL, PLATE: predelay + 0.1 s; SLAP: the longer slap time, twice the "
        "left one with feedback; SYMPHONY: 0.01 s; DOUBLE: the longer delay + 0.1 s). It is cut at the latest "
        "after that delay, plus the time the settings need to fall 96 dB (HALL, PLATE: 1.6 x 1.05 x time, plus a "
        "quarter; SLAP with feedback: twice the left time per trip round its loop, which keeps 2.05 x feedback "
        "of the level, at most 0.98), plus the quiet stretch; never after an hour. A tail that is cut, by that "
        "limit or by --tail, fades out over its last 10 ms." } },
    { "Batches",
      { "--out-dir DIR renders each INPUT to DIR/NAME.wav, NAME being INPUT's file name without its last "
        "extension (kick.flac gives kick.wav), with the same settings, on --jobs files at once, each as a render "
        "of its own would (the same samples). One progress line covers the batch. Refused before any work "
        "starts: DIR missing or not writable (exit 1), two INPUTs with the same NAME, or an output that is one "
        "of the INPUTs (exit 2). A file that fails does not stop the others; the summary names it, and the exit "
        "status is 1." } },
    { "The decay picture",
      { "--analyze renders an impulse and four bursts of noise at 48 kHz through the settings, with the mix at "
        "fully wet, and draws what they show as a PNG picture: the decay time (RT60) of each octave band from "
        "63 Hz to 16 kHz, from the impulse response's Schroeder curve and from the noise bursts, each a "
        "straight fit from -5 to -35 dB (T30; -25 dB, T20, where the decay goes no further) extended to "
        "-60 dB; the impulse response's envelope in dB on each side; and the response's peaks with their times "
        "and levels: the echo pattern of SLAP, SYMPHONY and DOUBLE, the early part of HALL and PLATE. The decay "
        "times are also printed as a table on standard output. It takes no INPUT or OUTPUT." } },
    { "Safe writing",
      { "OUTPUT (and the PNG of --analyze) is written to a hidden temporary file (.tlr-XXXXXX) beside itself "
        "and renamed into place only when complete, so a failed or interrupted render never leaves a partial "
        "file or replaces an existing one; a device or pipe named as OUTPUT is never replaced." } },
};

struct Example
{
    // Printed unbroken in both outputs, so it can be copied as one line even where it is wider
    // than 80 columns.
    const char* command;
    const char* text;
};

constexpr Example kExamples[] = {
    { "tellane-render in.wav out.wav --program plate --set time=3.5", "PLATE with a decay time of 3.5 s." },
    { "tellane-render stem.wav stem-fx.wav --preset \"Dark Castle\"", "A factory preset." },
    { "tellane-render stem.wav stem-fx.wav --state my-sound.state --set mix=0.4",
      "A sound shaped on the panel and saved with \"Save current state...\", with less of the effect." },
    { "tellane-render --out-dir fx --preset \"Dark Castle\" stems/*.wav stems/vocals.flac",
      "Every stem into the folder fx, several at once (stems/vocals.flac gives fx/vocals.wav)." },
    { "tellane-render --demo demo.wav", "The built-in test phrase through the default sound." },
    { "tellane-render --preset \"Slap Repeats\" --analyze slap.png", "The decay picture of a preset." },
};

struct ExitStatus
{
    // At most six characters when printed, since printUsage subtracts that length from 6 in an
    // unsigned type.
    int code;
    const char* meaning;
};

// The Batches topic writes its statuses as plain digits, which do not follow these constants.
constexpr ExitStatus kExitStatuses[] = {
    { 0, "done" },
    { kExitFailure, "the render cannot be done: a missing, unreadable, unsupported or damaged input, one that is not a "
                    "regular file, a state file the effect rejects, an output that is a folder, a device, a pipe or a "
                    "socket, or that cannot be written, a full disk; in a batch, any file that failed" },
    { kExitUsage, "bad arguments: an unknown option, parameter, program or preset, a value out of range, OUTPUT naming "
                  "INPUT, OUTPUT - on a terminal" },
    { kExitInterrupted, "interrupted (Ctrl+C, SIGTERM, SIGHUP)" },
};

constexpr int kWidth = 80;
// A label of up to 20 characters, its two leading spaces included, shares the line with its text
// and keeps at least two spaces before it. The longest are now 16, as in "  --list-presets".
constexpr int kOptionColumn = 22;

/** Words of `text` filled into lines of at most kWidth columns, each after `indent` spaces, the
    first line's indent already written by the caller when `firstWritten` is set. */
void fill (std::ostream& out, const std::string& text, int indent, bool firstWritten = false)
{
    std::istringstream words (text);
    std::string word;
    // Counting starts at the indent even when the caller began the line, so the caller must have
    // brought it to exactly that column.
    int column = indent;
    bool lineEmpty = true;

    if (! firstWritten)
        out << std::string (static_cast<size_t> (indent), ' ');

    while (words >> word)
    {
        // Counts bytes, which equal columns as long as the texts are ASCII.
        const int length = static_cast<int> (word.size());
        // The 1 is the space before the word: from column 76 a three-letter word ends at 80 and
        // stays, while a four-letter word would reach 81 and moves down. A word too long for any
        // line is left to overflow, since breaking an empty line would only add a blank one.
        if (! lineEmpty && column + 1 + length > kWidth)
        {
            out << '\n' << std::string (static_cast<size_t> (indent), ' ');
            column = indent;
            lineEmpty = true;
        }

        if (! lineEmpty)
        {
            out << ' ';
            ++column;
        }

        out << word;
        column += length;
        lineEmpty = false;
    }

    out << '\n';
}

std::string optionLabel (const Option& option)
{
    std::string label (option.flag);
    if (option.argument != nullptr)
        label += std::string (" ") + option.argument;
    return label;
}

/** Text for roff: a backslash would start an escape, and "-" is a hyphen unless escaped as the
    minus sign options are typed with. */
std::string roff (const std::string& text)
{
    // Each piece of text goes through here once: a second pass would escape the added backslashes
    // as well and turn \- into \e\-.
    std::string escaped;
    for (const char c : text)
    {
        if (c == '\\')
            escaped += "\\e";
        else if (c == '-')
            escaped += "\\-";
        else
            escaped += c;
    }

    // A line that starts with a dot or an apostrophe would be read as a request.
    if (! escaped.empty() && (escaped[0] == '.' || escaped[0] == '\''))
        escaped.insert (0, "\\&");

    // Only the start of the text is guarded, so the text must be a single line; a dot after a
    // newline would begin a request again.
    return escaped;
}

// Changes ASCII letters only, whatever the locale. It has to run before roff, because capitals
// made afterwards would turn the escape \e into \E.
std::string upper (std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char> (c - 'a' + 'A');
    return text;
}
} // namespace

void printVersion (std::ostream& out) { out << kName << ' ' << TELLANE_VERSION << '\n'; }

void printUsage (std::ostream& out)
{
    const char* lead = "usage: ";
    for (const auto* form : kForms)
    {
        out << lead << kName << ' ' << form << '\n';
        // Seven spaces, the width of "usage: ", so the program names line up.
        lead = "       ";
    }

    out << '\n';
    fill (out, kDescription, 0);

    out << "\nOptions:\n";
    for (const auto& option : kOptions)
    {
        const auto label = "  " + optionLabel (option);
        out << label;
        // A label that is too long sends its text to the next line. Either way the line stands at
        // column 22 when fill takes over, as its firstWritten flag requires.
        if (static_cast<int> (label.size()) + 2 > kOptionColumn)
            out << '\n' << std::string (kOptionColumn, ' ');
        else
            out << std::string (static_cast<size_t> (kOptionColumn) - label.size(), ' ');
        fill (out, option.text, kOptionColumn, true);
    }

    out << '\n';
    fill (out, kOrder, 0);

    for (const auto& topic : kTopics)
    {
        out << '\n' << topic.heading << ":\n";
        for (const auto* paragraph : topic.paragraphs)
            if (paragraph != nullptr)
                fill (out, paragraph, 2);
    }

    out << "\nExamples:\n";
    for (const auto& example : kExamples)
    {
        out << "  " << example.command << '\n';
        fill (out, example.text, 6);
    }

    out << "\nExit status:\n";
    for (const auto& status : kExitStatuses)
    {
        const auto code = std::to_string (status.code);
        // Two spaces, the code and its padding make the 8 columns given to fill as the indent: 2 +
        // 1 + 5 for code 0.
        out << "  " << code << std::string (6 - code.size(), ' ');
        fill (out, status.meaning, 8, true);
    }
}

void printManualPage (std::ostream& out)
{
    // The version goes between quotes without passing through roff, so it must hold no double
    // quote or backslash.
    out << ".TH " << roff (upper (kName)) << " 1 \"\" \"Tellane " << TELLANE_VERSION << "\" \"User Commands\"\n"
        << ".SH NAME\n"
        << roff (kName) << " \\- " << kSummary << '\n'
        << ".SH SYNOPSIS\n";

    // Without .br the formatter would run the forms together. Only the name is bold, since .B ends
    // with its line and the form stands on the next.
    for (const auto* form : kForms)
        out << ".br\n.B " << roff (kName) << '\n' << roff (form) << '\n';

    out << ".SH DESCRIPTION\n" << roff (kDescription) << "\n.PP\n" << roff (kOrder) << '\n';

    out << ".SH OPTIONS\n";
    for (const auto& option : kOptions)
    {
        // The formatter takes the one line after .TP as the tag and indents what follows, so the
        // flag and its argument have to share a line.
        out << ".TP\n";
        // .BI alternates bold and italic and joins its arguments without a space, so the space
        // after the flag sits inside the quotes.
        if (option.argument != nullptr)
            out << ".BI \"" << roff (option.flag) << " \" " << roff (option.argument) << '\n';
        else
            out << ".B " << roff (option.flag) << '\n';
        out << roff (option.text) << '\n';
    }

    for (const auto& topic : kTopics)
    {
        out << ".SH " << roff (upper (topic.heading)) << '\n';
        // Empty for the first paragraph, which follows its heading directly; later ones are set
        // off with .PP.
        const char* separator = "";
        for (const auto* paragraph : topic.paragraphs)
            if (paragraph != nullptr)
            {
                out << separator << roff (paragraph) << '\n';
                separator = ".PP\n";
            }
    }

    // .EX turns filling off, so a command keeps its own line, and .RS indents it until .RE. Here
    // the explanation comes before the command, the reverse of the help.
    out << ".SH EXAMPLES\n";
    for (const auto& example : kExamples)
        out << ".PP\n" << roff (example.text) << "\n.RS\n.EX\n" << roff (example.command) << "\n.EE\n.RE\n";

    out << ".SH EXIT STATUS\n";
    for (const auto& status : kExitStatuses)
        out << ".TP\n.B " << status.code << '\n' << roff (status.meaning) << '\n';

    out << ".SH SEE ALSO\n"
        << ".BR tellane (1)\n";
}
} // namespace norlrender
