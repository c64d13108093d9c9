/*
 * Starts the JUCE application, with KarveloApp as its application class.
 */
#include "app/KarveloApp.h"

START_JUCE_APPLICATION (KarveloApp)
