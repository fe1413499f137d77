# Project-wide compiler settings, shared by every target including the framework's modules.

set(TELLANE_LV2_URI "https://norl.audio/plugins/tellane")

if(TELLANE_SANITIZE AND TELLANE_SANITIZE_THREADS)
    message(FATAL_ERROR "The address and thread sanitizers cannot share a build: choose one")
endif()
if(TELLANE_SANITIZE OR TELLANE_SANITIZE_THREADS)
    set(TELLANE_SANITIZED ON)
else()
    set(TELLANE_SANITIZED OFF)
endif()

if(TELLANE_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()

if(TELLANE_SANITIZE_THREADS)
    add_compile_options(-fsanitize=thread)
    add_link_options(-fsanitize=thread)
endif()

# Coverage-guided fuzzing of the state restore needs clang's libFuzzer; the whole sanitizer build
# is instrumented so that the fuzzer sees into the code it feeds.
if(TELLANE_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(TELLANE_FUZZ ON)
    add_compile_options(-fsanitize=fuzzer-no-link)
else()
    set(TELLANE_FUZZ OFF)
endif()

# Optimisation for every target: the framework's recommendation, except under the sanitizers,
# where -O1 keeps long renders fast enough while assertions stay on. The thread sanitizer build
# runs only tests that wait on threads, never a long render: unoptimised, it compiles in half
# the time.
add_library(tellane_config_flags INTERFACE)
if(TELLANE_SANITIZE_THREADS)
    target_compile_options(tellane_config_flags INTERFACE -g -O0)
elseif(TELLANE_SANITIZE)
    target_compile_options(tellane_config_flags INTERFACE -g -O1)
else()
    target_link_libraries(tellane_config_flags INTERFACE juce::juce_recommended_config_flags)
endif()

# Hardened as Debian builds its packages: string and memory calls checked where their sizes are
# known, relocations read-only and bound at load. The sanitizers check more, and differently.
if(NOT TELLANE_SANITIZED)
    add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
    add_link_options(LINKER:-z,relro LINKER:-z,now)
endif()

find_program(TELLANE_CCACHE ccache)
if(TELLANE_CCACHE)
    set(CMAKE_C_COMPILER_LAUNCHER "${TELLANE_CCACHE}")
    set(CMAKE_CXX_COMPILER_LAUNCHER "${TELLANE_CCACHE}")
endif()

# What the framework's headers need of the warnings, for every target that includes them: GCC 12
# misreads their ListenerList iterator bookkeeping as a dangling pointer.
add_library(tellane_framework_warnings INTERFACE)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(tellane_framework_warnings INTERFACE -Wno-dangling-pointer)
endif()

# Stack snapshots of other threads walk their frame chains, so whatever runs on the threads they
# sample keeps its frame pointers: the shared code with the framework's loops, the format
# wrappers, the DSP and the tests that take snapshots.
add_library(tellane_frame_pointers INTERFACE)
target_compile_options(tellane_frame_pointers INTERFACE -fno-omit-frame-pointer)

# Nothing leaves a binary unless it is marked for export: the format wrappers mark their entry
# points, and a plug-in that exported its own classes could bind to another plug-in's code of the
# same names in one host process.
set(CMAKE_C_VISIBILITY_PRESET hidden)
set(CMAKE_CXX_VISIBILITY_PRESET hidden)
set(CMAKE_VISIBILITY_INLINES_HIDDEN ON)
