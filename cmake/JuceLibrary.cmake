# JUCE compiled once, as a static library whose compile definitions and include
# folders pass on to everything that links it.
add_library(karvelo_juce STATIC)
target_link_libraries(karvelo_juce
  PRIVATE
    juce::juce_core juce::juce_events juce::juce_data_structures
    juce::juce_graphics juce::juce_gui_basics juce::juce_gui_extra
    juce::juce_audio_basics juce::juce_audio_devices juce::juce_audio_formats
    juce::juce_audio_processors juce::juce_audio_utils juce::juce_dsp
  PUBLIC
    juce::juce_recommended_config_flags
    PkgConfig::CODECS)

target_compile_definitions(karvelo_juce
  PRIVATE
    JUCE_STANDALONE_APPLICATION=1
    JUCE_GLOBAL_MODULE_SETTINGS_INCLUDED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_USE_DARK_SPLASH_SCREEN=1
    JUCE_REPORT_APP_USAGE=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=1
    JUCE_LOAD_CURL_SYMBOLS_LAZILY=0
    JUCE_JACK=1
    JUCE_ALSA=1
    JUCE_USE_MP3AUDIOFORMAT=1
    JUCE_USE_FLAC=1
    JUCE_USE_OGGVORBIS=1
    JUCE_INCLUDE_FLAC_CODE=0
    JUCE_INCLUDE_OGGVORBIS_CODE=0
    JUCE_INCLUDE_PNGLIB_CODE=0
    JUCE_INCLUDE_JPEGLIB_CODE=0
    JUCE_INCLUDE_ZLIB_CODE=0
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_PLUGINHOST_VST3=0
    JUCE_PLUGINHOST_LADSPA=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1)

target_compile_definitions(karvelo_juce INTERFACE $<TARGET_PROPERTY:karvelo_juce,COMPILE_DEFINITIONS>)
target_include_directories(karvelo_juce SYSTEM INTERFACE $<TARGET_PROPERTY:karvelo_juce,INCLUDE_DIRECTORIES>)
# JUCE's own sources are not ours to warn about.
target_compile_options(karvelo_juce PRIVATE -w)
