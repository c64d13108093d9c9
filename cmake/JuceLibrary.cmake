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

include(${CMAKE_CURRENT_LIST_DIR}/JuceSettings.cmake)
target_compile_definitions(karvelo_juce PRIVATE ${KARVELO_JUCE_DEFINITIONS})

target_compile_definitions(karvelo_juce INTERFACE $<TARGET_PROPERTY:karvelo_juce,COMPILE_DEFINITIONS>)
target_include_directories(karvelo_juce SYSTEM INTERFACE $<TARGET_PROPERTY:karvelo_juce,INCLUDE_DIRECTORIES>)
# JUCE's own sources are not ours to warn about.
target_compile_options(karvelo_juce PRIVATE -w)
