# The plug-in target: one shared-code library `Tolvar` and the two deliverables
# built from it, `Tolvar_VST3` (Tolvar.vst3) and `Tolvar_Standalone` (Tolvar).

# The sanitizer build's bundle is only loaded by tests, which read no
# moduleinfo.json: it skips JUCE's manifest helper, a program of its own.
if(TOLVAR_SANITIZE)
    set(_tolvar_vst3_manifest FALSE)
else()
    set(_tolvar_vst3_manifest TRUE)
endif()

juce_add_plugin(Tolvar
    PRODUCT_NAME "Tolvar"
    COMPANY_NAME "Hollowbright"
    COMPANY_WEBSITE ""
    COMPANY_EMAIL ""
    COMPANY_COPYRIGHT ""
    VERSION 1.0.0
    BUNDLE_ID "com.hollowbright.tolvar"
    PLUGIN_MANUFACTURER_CODE Hlbr
    PLUGIN_CODE Tlv2
    FORMATS VST3 Standalone
    IS_SYNTH FALSE
    NEEDS_MIDI_INPUT FALSE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS TRUE
    VST3_CATEGORIES Fx
    VST3_AUTO_MANIFEST ${_tolvar_vst3_manifest}
    NEEDS_WEB_BROWSER TRUE
    NEEDS_CURL FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_compile_definitions(Tolvar
    PUBLIC
        JUCE_WEB_BROWSER=1
        JUCE_USE_WIN_WEBVIEW2=1
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_REPORT_APP_USAGE=0)

target_include_directories(Tolvar PUBLIC "${CMAKE_SOURCE_DIR}")

# The standalone program runs its own application class, JUCE's own but for a
# look at its settings file before JUCE's wrapper reads it.
target_sources(Tolvar_Standalone PRIVATE "${CMAKE_SOURCE_DIR}/core/TolvarStandaloneApp.cpp")
target_compile_definitions(Tolvar_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)

# Windows: the page runs in WebView2, whose "WebView2Loader.dll" is loaded at run
# time (JUCE_USE_WIN_WEBVIEW2 without NEEDS_WEBVIEW2, which would link the loader
# statically). JUCE's WebView2 code still compiles against the SDK's headers
# (WebView2.h), taken from the Microsoft.Web.WebView2 package that JUCE's finder
# looks for; nothing of the package is linked. Other platforms ignore all of it.
if(WIN32)
    list(APPEND CMAKE_MODULE_PATH "${JUCE_CMAKE_UTILS_DIR}")
    find_package(WebView2 REQUIRED)
    target_include_directories(Tolvar PRIVATE ${WebView2_INCLUDE_DIRS})
endif()

target_link_libraries(Tolvar
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)

# A program or library built on the shared code: it links it, and sees its
# headers and JUCE's configuration as the plug-in does, which the JUCE target
# does not pass on by itself. scope: PRIVATE, or PUBLIC for a support library.
function(tolvar_use_shared_code target scope)
    target_link_libraries(${target} ${scope} Tolvar)
    target_include_directories(${target} ${scope}
        "${CMAKE_SOURCE_DIR}"
        $<TARGET_PROPERTY:Tolvar,INCLUDE_DIRECTORIES>)
    target_compile_definitions(${target} ${scope}
        $<TARGET_PROPERTY:Tolvar,COMPILE_DEFINITIONS>)
endfunction()

# JUCE's bundled HarfBuzz shapes the product's own text and reads no outside
# input, and is the sanitizer build's longest compile: it is built without
# the sanitizers, which keeps the test command within its time on two cores.
if(TOLVAR_SANITIZE)
    set_source_files_properties("${_tolvar_juce_dir}/modules/juce_graphics/juce_graphics_Harfbuzz.cpp"
        TARGET_DIRECTORY Tolvar
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=all")
endif()
