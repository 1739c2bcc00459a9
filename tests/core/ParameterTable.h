/*
 * Holds a constexpr table of 77 parameter rows, each giving an id, a display name, a Kind and five
 * numbers, plus the '|'-joined choice texts on choice rows. F, B and C and the shared choice
 * strings only serve to fill the rows compactly. Being inline constexpr, the table is
 * constant-initialised and needs no start-up order. The std::array size fixes the count: more than
 * 77 initialisers fail to compile, while fewer leave the last rows value-initialised with a null
 * id.
 */
#pragma once

#include <array>

// The 77 parameters as hosts, presets and the page know them, in creation
// order. Floats give start, end, interval, skew and the real default; bools
// and choices give their default index, choices their texts joined by '|'.
namespace ParameterTable
{
// Decides how a row's numbers are read: floating rows carry real bounds and a real default, while
// boolean and choice rows run from 0 in steps of 1 with a default that is an index.
enum class Kind
{
    // Rows of real values, such as filter_a_cutoff from 20 to 20000 with default 20000; every
    // floating row in the table has a null choices pointer.
    floating,
    // Every boolean row spans 0 to 1 with interval 1 and skew 1, and each one in this table
    // defaults to index 0.
    boolean,
    // A choice row ends one below its number of texts: "Serial|Parallel" has two, so routing ends
    // at 1, and noise_type's six texts give an end of 5.
    choice
};

// One parameter as a plain aggregate of string pointers and floats, which lets the whole table be
// a constant expression; the pointers refer to string literals, so a row owns nothing.
struct Row
{
    // Lower case with underscores, such as filter_b_grit; no two rows in the table share an id.
    const char* id;
    // May differ from the id in wording, such as qe_depth shown as "Decayed Resolution".
    const char* name;
    Kind kind;
    // Lowest value; it is 0 on every bool and choice row.
    float start;
    // Highest value, which need not be round: delay_feedback stops at 0.95.
    float end;
    // Step between allowed values. It is 0 only on the cutoff and frequency rows, qe_depth and
    // delay_time, each of which also has a skew below 1. Bool and choice rows step by 1.
    float interval;
    // Shape of the range. It is 1 on all bool and choice rows; float rows run from 0.25 on
    // delay_time up to 2.0 on threshold, the only skew above 1.
    float skew;
    // For floats, a real value within start..end, such as sc_threshold at -24 in -60..0. For bools
    // and choices, an index: sc_target's 2 picks "Gain" from "Drive|Cutoff|Gain".
    float defaultValue;
    // Texts in index order, non-null only on choice rows. Splitting on '|' gives end - start + 1
    // texts on each choice row here, so adding a text means raising end.
    const char* choices;
};

// One-letter aliases so each row names its kind in a single column; they are visible to any code
// that includes this header, as ParameterTable::F and so on.
constexpr Kind F = Kind::floating;
constexpr Kind B = Kind::boolean;
constexpr Kind C = Kind::choice;

// Shared by filter_a_type and filter_b_type. It has four texts, so both rows end at 3, and a new
// text needs both ends raised.
constexpr const char* filterTypes = "Clean|Vintage|Acid|Digital";
// Also four texts and shared by both filter mode rows, which default to index 0, "Lowpass".
constexpr const char* filterModes = "Lowpass|Highpass|Bandpass|Notch";
// Five texts shared by lfo1_wave and lfo2_wave, which therefore both end at 4.
constexpr const char* lfoWaves = "Sine|Triangle|Saw|Square|Random";

// clang-format off
inline constexpr std::array<Row, 77> rows {{
    { "gain",               "Gain",                F,    0.0f,     2.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "drive",              "Drive",               F,    1.0f,    20.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "exhaustion",         "Exhaustion",          B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "threshold",          "Threshold",           F,  -24.0f,     0.0f, 0.1f,  2.0f,      0.0f, nullptr },
    { "autogain",           "Auto Gain",           B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "mix",                "Dry/Wet Mix",         F,    0.0f,     1.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "filter_a_cutoff",    "Filter A Cutoff",     F,   20.0f, 20000.0f, 0.0f,  0.3f,  20000.0f, nullptr },
    { "filter_a_resonance", "Filter A Resonance",  F,    0.0f,     1.0f, 0.01f, 1.0f,      0.1f, nullptr },
    { "filter_a_drive",     "Filter A Drive",      F,    1.0f,    10.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "filter_a_grit",      "Filter A Grit",       F,    0.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "filter_a_type",      "Filter A Type",       C,    0.0f,     3.0f, 1.0f,  1.0f,      0.0f, filterTypes },
    { "filter_a_mode",      "Filter A Mode",       C,    0.0f,     3.0f, 1.0f,  1.0f,      0.0f, filterModes },
    { "filter_b_cutoff",    "Filter B Cutoff",     F,   20.0f, 20000.0f, 0.0f,  0.3f,  20000.0f, nullptr },
    { "filter_b_resonance", "Filter B Resonance",  F,    0.0f,     1.0f, 0.01f, 1.0f,      0.1f, nullptr },
    { "filter_b_drive",     "Filter B Drive",      F,    1.0f,    10.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "filter_b_grit",      "Filter B Grit",       F,    0.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "filter_b_type",      "Filter B Type",       C,    0.0f,     3.0f, 1.0f,  1.0f,      0.0f, filterTypes },
    { "filter_b_mode",      "Filter B Mode",       C,    0.0f,     3.0f, 1.0f,  1.0f,      0.0f, filterModes },
    { "routing",            "Routing",             C,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, "Serial|Parallel" },
    { "lfo1_freq",          "LFO 1 Freq",          F,    0.1f,    20.0f, 0.0f,  0.4f,      1.0f, nullptr },
    { "lfo1_wave",          "LFO 1 Wave",          C,    0.0f,     4.0f, 1.0f,  1.0f,      0.0f, lfoWaves },
    { "lfo2_freq",          "LFO 2 Freq",          F,    0.1f,    20.0f, 0.0f,  0.4f,      1.0f, nullptr },
    { "lfo2_wave",          "LFO 2 Wave",          C,    0.0f,     4.0f, 1.0f,  1.0f,      0.0f, lfoWaves },
    { "mod_lfo1_target1",   "LFO 1 to Target 1",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo1_target2",   "LFO 1 to Target 2",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo1_target3",   "LFO 1 to Target 3",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo1_target4",   "LFO 1 to Target 4",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo1_target5",   "LFO 1 to Target 5",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo1_target6",   "LFO 1 to Target 6",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo2_target1",   "LFO 2 to Target 1",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo2_target2",   "LFO 2 to Target 2",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo2_target3",   "LFO 2 to Target 3",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo2_target4",   "LFO 2 to Target 4",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo2_target5",   "LFO 2 to Target 5",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "mod_lfo2_target6",   "LFO 2 to Target 6",   F,   -1.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "sc_active",          "SC Active",           B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "sc_source",          "SC Source",           C,    0.0f,     2.0f, 1.0f,  1.0f,      0.0f, "Internal|External|Test Signal" },
    { "sc_threshold",       "SC Threshold",        F,  -60.0f,     0.0f, 0.01f, 1.0f,    -24.0f, nullptr },
    { "sc_attack",          "SC Attack",           F,    0.1f,   500.0f, 0.01f, 1.0f,     10.0f, nullptr },
    { "sc_release",         "SC Release",          F,    1.0f,  2000.0f, 0.01f, 1.0f,    100.0f, nullptr },
    { "sc_mode",            "SC Mode",             C,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, "Peak|RMS" },
    { "sc_amount",          "SC Amount",           F, -100.0f,   100.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "sc_target",          "SC Target",           C,    0.0f,     2.0f, 1.0f,  1.0f,      2.0f, "Drive|Cutoff|Gain" },
    { "sc_hp_freq",         "SC HPF",              F,   20.0f,  2000.0f, 0.0f,  0.3f,     20.0f, nullptr },
    { "sc_lp_freq",         "SC LPF",              F,  500.0f, 20000.0f, 0.0f,  0.3f,  20000.0f, nullptr },
    { "noise_active",       "Noise Active",        B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "noise_type",         "Noise Type",          C,    0.0f,     5.0f, 1.0f,  1.0f,      0.0f,
      "White Noise|Pink Noise|Sine Tone|Triangle Wave|Sawtooth Wave|Square Wave" },
    { "noise_freq",         "Noise Freq",          F,   20.0f, 20000.0f, 0.0f,  0.3f,    440.0f, nullptr },
    { "noise_level",        "Noise Level",         F,  -60.0f,     0.0f, 0.01f, 1.0f,    -20.0f, nullptr },
    { "noise_routing",      "Noise Routing",       C,    0.0f,     2.0f, 1.0f,  1.0f,      0.0f, "Pre-Dist|Pre-Filter|Post-Filter" },
    { "noise_fm_mod",       "Filter FM Mod",       F,    0.0f,     1.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "tg_active",          "Gate Active",         B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "tg_mix",             "Gate Mix",            F,    0.0f,     1.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "tg_pattern",         "Gate Pattern",        C,    0.0f,     7.0f, 1.0f,  1.0f,      0.0f,
      "Straight 16th|Offbeat 16th|Classic 1|Classic 2|Four-On-Floor|Galop|Space Gate|Euclidean 5" },
    { "tg_rate",            "Gate Rate",           C,    0.0f,     2.0f, 1.0f,  1.0f,      0.0f, "1/16|1/8|1/4" },
    { "tg_start",           "Gate Start",          F,    0.0f,   100.0f, 0.01f, 1.0f,      5.0f, nullptr },
    { "tg_hold",            "Gate Hold",           F,   10.0f,   100.0f, 0.01f, 1.0f,     50.0f, nullptr },
    { "tg_end",             "Gate End",            F,    0.0f,   200.0f, 0.01f, 1.0f,     10.0f, nullptr },
    { "tg_depth",           "Gate Depth",          F,    0.0f,   100.0f, 0.01f, 1.0f,    100.0f, nullptr },
    { "qe_active",          "Info Decay Active",   B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "qe_depth",           "Decayed Resolution",  F,    2.0f,    16.0f, 0.0f,  0.5f,     16.0f, nullptr },
    { "qe_downsample",      "Time Resolution",     F,    1.0f,    32.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "qe_mix",             "Decay Mix",           F,    0.0f,     1.0f, 0.01f, 1.0f,      1.0f, nullptr },
    { "qe_link",            "Exhaustion Link",     B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "delay_active",       "Delay Active",        B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "delay_time",         "Delay Time",          F,    1.0f,  2000.0f, 0.0f,  0.25f,   300.0f, nullptr },
    { "delay_feedback",     "Delay Feedback",      F,    0.0f,    0.95f, 0.01f, 1.0f,      0.3f, nullptr },
    { "delay_mix",          "Delay Mix",           F,    0.0f,     1.0f, 0.01f, 1.0f,      0.3f, nullptr },
    { "delay_pingpong",     "Ping-Pong",           B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "delay_sync",         "Delay Sync",          B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "delay_tempo",        "Delay Tempo Sync",    C,    0.0f,     3.0f, 1.0f,  1.0f,      2.0f, "1/16|1/8|1/4|1/2" },
    { "limiter_active",     "Limiter Active",      B,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, nullptr },
    { "limiter_mode",       "Limiter Mode",        C,    0.0f,     1.0f, 1.0f,  1.0f,      0.0f, "Clean|LMC" },
    { "limiter_drive",      "Limiter Drive",       F,    0.0f,    24.0f, 0.01f, 1.0f,      0.0f, nullptr },
    { "limiter_ceiling",    "Limit Ceiling",       F,  -12.0f,     0.0f, 0.01f, 1.0f,     -0.1f, nullptr },
    { "limiter_release",    "Limit Release",       F,   10.0f,  1000.0f, 0.01f, 1.0f,    100.0f, nullptr },
    { "limiter_mix",        "Limiter Mix",         F,    0.0f,     1.0f, 0.01f, 1.0f,      1.0f, nullptr },
}};
// clang-format on
} // namespace ParameterTable
