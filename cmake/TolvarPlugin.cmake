# The plug-in target: one shared-code library `Tolvar` and the two deliverables
# built from it, `Tolvar_VST3` (Tolvar.vst3) and `Tolvar_Standalone` (Tolvar).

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
    NEEDS_WEB_BROWSER TRUE
    NEEDS_WEBVIEW2 TRUE
    NEEDS_CURL FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE)

target_compile_definitions(Tolvar
    PUBLIC
        JUCE_WEB_BROWSER=1
        JUCE_USE_CURL=0
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        JUCE_REPORT_APP_USAGE=0)

target_include_directories(Tolvar PUBLIC "${CMAKE_SOURCE_DIR}")

target_link_libraries(Tolvar
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
        juce::juce_gui_extra
    PUBLIC
        juce::juce_recommended_config_flags
        juce::juce_recommended_warning_flags)
