// MIDI dispatch, the held-key list, the polyphony modes and voice allocation.
#include <cmath>

#include "engine/list_value.h"
#include "engine/synth_engine.h"
#include "mod/controller_table.h"
#include "mod/just_intonation.h"

namespace {

// Turns MIDI events into key presses, a list of held keys and voice starts and releases, under
// four polyphony modes read by rounding PC. keysDown counts presses per key while heldKeys lists
// entries in arrival order, sorted in ARP mode, and may also hold octave copies with no key of
// their own. noteOn lists the key and then starts, glides or restarts voices for the mode; noteOff
// lifts the key, unlists it and ends leftovers once no key is down. allocateVoice limits released
// voices to PRC, takes the lowest free slot, grows voicesInUse or steals the oldest voice, and
// startVoice asks for the pages ahead of a slot's first use.
constexpr int32_t kStatusNoteOff = 0x80;
constexpr int32_t kStatusNoteOn = 0x90;
constexpr int32_t kStatusController = 0xB0;
constexpr int32_t kStatusPressure = 0xD0;
constexpr int32_t kStatusPitchBend = 0xE0;
constexpr int32_t kDataMask = 0x7F;
constexpr int32_t kControllerModWheel = 1;
constexpr int32_t kControllerModWheelLsb = 33;
constexpr int32_t kControllerSustain = 64;
constexpr int32_t kControllerAllNotesOff = 123;
constexpr int32_t kControllerMonoOperation = 126;
constexpr int32_t kSustainOn = 64;
// Indices into controllers: pitch wheel, mod wheel and pressure, then the learned controllers from
// index 3 on.
constexpr int32_t kSourcePitchWheel = 0;
constexpr int32_t kSourceModWheel = 1;
constexpr int32_t kSourcePressure = 2;
constexpr int32_t kSourceFirstLearned = 3;
// Velocity used when a voice falls back to an earlier held key, which has no velocity of its own.
constexpr float kReturnVelocity = 0.1f;
constexpr float kNoteScale = 127.0f;
constexpr int32_t kOctave = 12;
// Keeps a float key far inside int32 range before conversion, so the conversion is defined.
constexpr float kLargestKeyValue = 1e9f;  // bound before the float becomes an integer


// ARPOCT rounded to the nearest whole number, at least 1, so a value of 0 or less still lists the
// key itself.
int32_t arpOctaves(float value) {
    const int32_t octaves = roundList(value);
    return octaves < 1 ? 1 : octaves;
}

// The entries of an ARP key: the key and its octave copies. Copies above 127 do not fit a key; they are
// not listed, and the key's note-off looks for none either.
int32_t arpEntries(int32_t key, int32_t octaves) {
    // Example: key 100 with 3 octaves gives 100, 112 and 124, so 3 entries; key 120 with 3 octaves
    // stops at 1, because 132 is above 127.
    int32_t entries = 1;
    while (entries < octaves && key + kOctave * entries <= kDataMask) ++entries;
    return entries;
}

}  // namespace

void SynthEngine::handleMidiEvent(int32_t status, int32_t data1, int32_t data2) {
    serveRequests();  // a pending all-voices-off acts before the event, not after it
    // The channel nibble is masked off, so events on every channel are handled alike.
    switch (status & 0xF0) {
        case kStatusNoteOff:
        case kStatusNoteOn: {
            const int32_t note = data1 & kDataMask;
            const int32_t velocity = data2 & kDataMask;
            // A note-on with velocity 0 counts as a note-off, as MIDI allows.
            if ((status & 0xF0) == kStatusNoteOff || velocity == 0)
                noteOff(static_cast<int8_t>(note));
            else
                noteOn(static_cast<int8_t>(note), static_cast<int8_t>(velocity));
            break;
        }
        case kStatusController: {
            const int32_t controller = data1;
            const int32_t value = data2;
            // There is no else, so these controllers also go on through the learn and mapping code
            // below.
            if (controller == kControllerAllNotesOff || controller == kControllerMonoOperation) clearVoicesNow();
            if (controller == kControllerSustain) {
                if (value >= kSustainOn) {
                    sustain = 1;
                } else {
                    sustain = 0;
                    // Only voices whose key was let go while the pedal was down carry note −1, so
                    // voices whose key is still held keep sounding.
                    for (int32_t i = 0; i < voicesInUse; ++i) {
                        if (voices[i].state == VoiceHeld && voices[i].note == -1) releaseVoice(&voices[i]);
                    }
                }
            } else if (controller == kControllerModWheel) {
                controllers[kSourceModWheel].setMsb(value);
            } else if (controller == kControllerModWheelLsb) {
                controllers[kSourceModWheel].setLsb(value);
            }
            // Controller numbers above 127 are not MIDI: they have no entry in the controller maps.
            const bool mapped = controller >= 0 && controller < kMidiControllerCount;
            const int32_t msbItem = mapped ? controllerMsbItem[controller] : -1;
            const int32_t lsbItem = mapped ? controllerLsbItem[controller] : -1;
            const int32_t learnSlot = ccLearnSlot;
            // −1 means no learn is pending: each learned source whose stored item matches this
            // controller's MSB or LSB item takes the value.
            if (learnSlot == -1) {
                for (int32_t k = 0; k < kLearnedControllers; ++k) {
                    ControllerSource& source = controllers[kSourceFirstLearned + k];
                    if (ccItem[k] == static_cast<float>(msbItem)) source.setMsb(value);
                    if (ccItem[k] == static_cast<float>(lsbItem)) source.setLsb(value);
                }
            } else {
                // In learn mode the message only binds the slot, preferring its MSB item, and does
                // not move any source; the learn ends even when the controller has no item.
                const int32_t item = msbItem != -1 ? msbItem : lsbItem;
                if (item != -1 && learnSlot >= 0 && learnSlot < kLearnedControllers)
                    ccItem[learnSlot] = static_cast<float>(item);
                ccLearnSlot = -1;
            }
            break;
        }
        case kStatusPitchBend:
            // Data1 is the low 7 bits and data2 the high 7 bits of the bend, as MIDI sends them.
            controllers[kSourcePitchWheel].setPitchBend(data1 & kDataMask, data2 & kDataMask);
            break;
        case kStatusPressure:
            controllers[kSourcePressure].setMsb(data1 & kDataMask);
            break;
        default:
            break;
    }
}

// Appends one entry, or in ARP mode the key and its octave copies, making room first when the list
// of kHeldKeyCapacity entries is full.
void SynthEngine::listHeldKey(int8_t key, bool arp) {
    // The list fills up only when keys keep arriving without their note-offs. Room is made so that
    // nothing is left sounding that waits for a note-off the list no longer knows of.
    if (!arp) {
        // The oldest entry leaves; its key's voices are let go unless the key is still listed.
        if (heldKeyCount < kHeldKeyCapacity) {
            heldKeys[heldKeyCount++] = key;
            return;
        }
        const int8_t oldest = heldKeys[0];
        removeHeldKeyAt(0);
        heldKeys[heldKeyCount++] = key;
        if (!isKeyListed(oldest)) releaseNote(oldest);
        return;
    }
    // The lowest key leaves with its octave copies: a copy left behind would keep the arpeggio going
    // with no note-off to end it. The arpeggiator's own notes end as its script ends them.
    const int32_t octaves = arpOctaves(ARPOCT);
    const int32_t entries = arpEntries(key, octaves);
    // In ARP mode the list was sorted by the previous noteOn, so entry 0 is the lowest key; its
    // copies are removed with it until the new entries fit.
    while (heldKeyCount + entries > kHeldKeyCapacity) {
        const int32_t lowest = heldKeys[0];
        removeHeldKeyAt(0);
        for (int32_t k = 1; k < arpEntries(lowest, octaves); ++k)
            removeHeldKey(static_cast<int8_t>(lowest + kOctave * k));
    }
    for (int32_t k = 0; k < entries; ++k) heldKeys[heldKeyCount++] = static_cast<int8_t>(key + kOctave * k);
}

// keysDown counts presses of each key, saturating at UINT16_MAX, and keysDownCount counts the
// distinct keys down.
void SynthEngine::pressKey(int8_t key) {
    if (key < 0) return;
    uint16_t& presses = keysDown[key];
    if (presses == 0) ++keysDownCount;
    if (presses < UINT16_MAX) ++presses;
}

// True only when this release takes the last distinct key up; a key pressed twice needs two
// releases.
bool SynthEngine::liftKey(int8_t key) {
    if (key < 0 || keysDown[key] == 0) return false;
    if (--keysDown[key] > 0) return false;
    return --keysDownCount == 0;
}

bool SynthEngine::isKeyListed(int8_t key) const {
    for (int32_t i = 0; i < heldKeyCount; ++i)
        if (heldKeys[i] == key) return true;
    return false;
}

// Shifts the later entries down one, so the arrival order is kept.
void SynthEngine::removeHeldKeyAt(int32_t index) {
    for (int32_t j = index + 1; j < heldKeyCount; ++j) heldKeys[j - 1] = heldKeys[j];
    --heldKeyCount;
}

bool SynthEngine::removeHeldKey(int8_t key) {
    for (int32_t i = 0; i < heldKeyCount; ++i) {
        if (heldKeys[i] != key) continue;
        removeHeldKeyAt(i);
        return true;
    }
    return false;
}

// Moves a held voice to a new key without retriggering its envelopes: the keyboard part glides and
// the oscillators start non-fresh.
void SynthEngine::glideHeldVoice(Voice* voice, int32_t key, float velocity) {
    VoiceContext& c = voiceContext;
    voice->keyboard.noteOn(static_cast<float>(key) / kNoteScale, velocity, &c.keyboard, voice, true);
    for (int32_t k = 0; k < kOscillatorSlots; ++k) voice->osc[k].start(&c.osc[k], false, key, velocity, rng);
    voice->note = key;
}

// MIDI note numbers are 0..127 after masking, so keysDown[note] stays in range.
void SynthEngine::noteOn(int8_t note, int8_t velocity) {
    if (velocity <= 0) return;
    pressKey(note);
    // An empty list means a new phrase: controller sources snap to their targets and every global
    // LFO and the global sequencer restart; later keys restart only those set to (PHT or KS above
    // 0.5).
    if (heldKeyCount < 1) {
        for (ControllerSource& source : controllers) source.snap();
        for (int32_t i = 0; i < kGlobalLfos; ++i) globalLfo[i].trigger(&globalLfoParams[i], this);
        globalSeq.trigger(&globalSeqParams, this);
    } else {
        for (int32_t i = 0; i < kGlobalLfos; ++i) {
            if (globalLfoParams[i].PHT > 0.5f) globalLfo[i].trigger(&globalLfoParams[i], this);
        }
        if (globalSeqParams.KS > 0.5f) globalSeq.trigger(&globalSeqParams, this);
    }
    VoiceContext& c = voiceContext;
    const int32_t polyMode = roundList(c.PC);
    // The index the new key gets, taken before listing; 0 means it is the only key.
    latestKeyIndex = heldKeyCount;
    listHeldKey(note, polyMode == PolyModeArp);
    tailLevel[0] = tailLevel[1] = noteOnTailLevel;

    const float v = static_cast<float>(velocity) / kNoteScale;
    switch (polyMode) {
        case PolyModePoly:
            allocateVoice(note, v);
            break;
        case PolyModeLegato: {
            // Legato: a held voice glides to the new key and nothing retriggers.
            for (int32_t i = 0; i < voicesInUse; ++i) {
                if (voices[i].state == VoiceHeld) {
                    glideHeldVoice(&voices[i], note, v);
                    return;
                }
            }
            // With no held voice but a released one, the first non-free voice restarts in place,
            // which need not be that released voice.
            for (int32_t i = 0; i < voicesInUse; ++i) {
                if (voices[i].state == VoiceReleased) {
                    for (int32_t j = 0; j < voicesInUse; ++j) {
                        if (voices[j].state != VoiceFree) {
                            startVoice(&voices[j], note, static_cast<float>(note) / kNoteScale, v, &c, true);
                            return;
                        }
                    }
                }
            }
            allocateVoice(note, v);
            break;
        }
        case PolyModeMono: {
            // Mono: the first voice that is not free restarts on the new key; a voice is allocated
            // only when every voice is free.
            for (int32_t i = 0; i < voicesInUse; ++i) {
                if (voices[i].state != VoiceFree) {
                    startVoice(&voices[i], note, static_cast<float>(note) / kNoteScale, v, &c, true);
                    return;
                }
            }
            allocateVoice(note, v);
            break;
        }
        case PolyModeArp: {
            if (latestKeyIndex == 0) {  // the only key
                arpStepCountdown = 0;
                arpPlayer.reset();
            }
            // Sorts the list ascending, so listHeldKey can drop entry 0 as the lowest key. No
            // voice is started here.
            for (int32_t i = 0; i + 1 < heldKeyCount; ++i) {
                for (int32_t j = i + 1; j < heldKeyCount; ++j) {
                    if (heldKeys[j] < heldKeys[i]) {
                        const int8_t held = heldKeys[i];
                        heldKeys[i] = heldKeys[j];
                        heldKeys[j] = held;
                    }
                }
            }
            break;
        }
        default:
            break;
    }
}

// Used in LEGATO and MONO when a key goes up while others stay listed: the sound moves to the
// latest listed key still down.
void SynthEngine::returnToPreviousKey() {
    VoiceContext& c = voiceContext;
    // The most recent entry whose key is down: an octave copy listed in ARP mode has no key of its own.
    // None is left once the last key is up; endWithTheLastKey then ends the voice.
    int32_t last = heldKeyCount - 1;
    while (last >= 0 && (heldKeys[last] < 0 || keysDown[heldKeys[last]] == 0)) --last;
    if (last < 0) return;
    // Example: list 60, 64, 67 with 67 just lifted and 64 still down gives 64.
    const int32_t previous = heldKeys[last];
    for (int32_t i = 0; i < voicesInUse; ++i) {
        if (voices[i].state == VoiceHeld) {
            glideHeldVoice(&voices[i], previous, kReturnVelocity);
            return;
        }
    }
    for (int32_t i = 0; i < voicesInUse; ++i) {
        if (voices[i].state == VoiceReleased) {
            for (int32_t j = 0; j < voicesInUse; ++j) {
                if (voices[j].state != VoiceFree) {
                    startVoice(&voices[j], previous, static_cast<float>(previous) / kNoteScale, kReturnVelocity, &c,
                               true);
                    return;
                }
            }
        }
    }
    allocateVoice(static_cast<int8_t>(previous), kReturnVelocity);
}

// The key is lifted before unlisting, so returnToPreviousKey already sees it as up; the leftover
// cleanup comes last, after the mode's own handling.
void SynthEngine::noteOff(int8_t note) {
    const bool lastKeyUp = liftKey(note);
    releaseListedKey(note);
    if (lastKeyUp) endWithTheLastKey();
}

// A key that is no longer listed, for example one dropped from a full list, does nothing here.
void SynthEngine::releaseListedKey(int8_t note) {
    if (!removeHeldKey(note)) return;
    switch (roundList(voiceContext.PC)) {
        case PolyModePoly:
            releaseNote(note);
            break;
        case PolyModeLegato:
        case PolyModeMono:
            // When this was the last listed key its voices are released; otherwise the sound
            // returns to an earlier key.
            if (heldKeyCount <= 0)
                releaseNote(note);
            else
                returnToPreviousKey();
            break;
        case PolyModeArp: {
            bool reset = false;
            const int32_t octaves = arpOctaves(ARPOCT);
            // The copies listed with the key are removed; if one is missing (ARPOCT changed since,
            // or the list was cut), the arpeggio ends rather than keep stale entries.
            for (int32_t k = 1; k < arpEntries(note, octaves) && !reset; ++k) {
                if (heldKeyCount <= 0 || !removeHeldKey(static_cast<int8_t>(note + kOctave * k))) reset = true;
            }
            if (reset || heldKeyCount <= 0) endArpeggio();
            break;
        }
        default:
            break;
    }
}

// Releases every voice in use and empties the list, so the next ARP key finds latestKeyIndex 0 and
// resets the player.
void SynthEngine::endArpeggio() {
    for (int32_t i = 0; i < voicesInUse; ++i) releaseVoice(&voices[i]);
    heldKeyCount = 0;
    arpStepCountdown = 0;
}

void SynthEngine::endWithTheLastKey() {
    // What is left has no note-off to come: octave copies made for another octave count, entries listed
    // in another polyphony mode, voices started in another mode or by the arpeggio. It ends now, as it
    // would have with its own keys; the sustain pedal keeps what it holds.
    if (heldKeyCount > 0 && roundList(voiceContext.PC) == PolyModeArp) endArpeggio();
    // The list is emptied in every mode, so the next noteOn counts as the first key of a new
    // phrase.
    heldKeyCount = 0;
    for (int32_t i = 0; i < voicesInUse; ++i) {
        if (voices[i].state == VoiceHeld && voices[i].note != -1) letGo(&voices[i]);
    }
}

// Before a voice is started, older released voices are killed so that at most PRC stay released.
void SynthEngine::allocateVoice(int8_t note, float velocity) {
    tailLevel[0] = tailLevel[1] = noteOnTailLevel;

    // Release limit: the oldest released voices are killed until at most PRC remain released.
    int32_t released[kVoiceCount];
    int32_t releasedCount = 0;
    for (int32_t i = 0; i < voicesInUse; ++i) {
        if (voices[i].state == VoiceReleased) released[releasedCount++] = i;
    }
    // Example: PRC 2 with four released voices kills the two with the largest age, one per pass,
    // swapping the last index into the freed place.
    while (static_cast<float>(releasedCount) > voiceContext.PRC && releasedCount > 0) {
        int32_t oldest = 0;
        for (int32_t k = 1; k < releasedCount; ++k) {
            if (voices[released[k]].age > voices[released[oldest]].age) oldest = k;
        }
        killVoice(&voices[released[oldest]]);
        released[oldest] = released[--releasedCount];
    }

    int32_t slot = -1;
    // The lowest free slot below voicesInUse, so slots come into use from the bottom up.
    for (int32_t i = 0; i < voicesInUse; ++i) {
        if (voices[i].state == VoiceFree) {
            slot = i;
            break;
        }
    }
    // Otherwise the slot just above those in use, while any remain.
    if (slot < 0 && voicesInUse < kVoiceCount) slot = voicesInUse;
    if (slot < 0) {
        // When every slot is busy, a voice is stolen: the oldest killed one, else the oldest
        // released one, else the oldest of all.
        for (int32_t wanted : {static_cast<int32_t>(VoiceKilled), static_cast<int32_t>(VoiceReleased), -1}) {
            for (int32_t i = 0; i < kVoiceCount; ++i) {
                if (wanted != -1 && voices[i].state != wanted) continue;
                if (slot < 0 || voices[i].age > voices[slot].age) slot = i;
            }
            if (slot >= 0) break;
        }
    }
    // A fresh start, not a restart, so the voice's parts are reset.
    startVoice(&voices[slot], note, static_cast<float>(note) / kNoteScale, velocity, &voiceContext, false);
    // voicesInUse only grows here; every loop over voices stops at it.
    if (voicesInUse < slot + 1) voicesInUse = slot + 1;
    lastNote = static_cast<float>(note) / kNoteScale;
    applyJustIntonationPull(this, velocity);
}

// Lets go every voice playing the note, including copies started under another mode.
void SynthEngine::releaseNote(int8_t note) {
    for (int32_t i = 0; i < voicesInUse; ++i) {
        if (voices[i].note == note) letGo(&voices[i]);
    }
}

// Under the pedal the voice keeps sounding but loses its note, so later note-offs for the key do
// not match it and pedal-up releases it.
void SynthEngine::letGo(Voice* voice) {
    if (sustain)
        voice->note = -1;
    else
        releaseVoice(voice);
}

// Retunes only the first voice found on the note and gives it the new note as its key.
void SynthEngine::retuneVoice(int8_t note, float newNote, float velocity) {
    for (int32_t i = 0; i < voicesInUse; ++i) {
        Voice& voice = voices[i];
        if (voice.note != note) continue;
        voice.keyboard.noteOn(newNote / kNoteScale, velocity, &voiceContext.keyboard, &voice, true);
        // Truncated toward zero and cut to its low 8 bits read as signed (a NaN counts as 0).
        const float bounded = newNote > kLargestKeyValue ? kLargestKeyValue
                              : newNote < -kLargestKeyValue ? -kLargestKeyValue
                              : (newNote == newNote ? newNote : 0.0f);
        // Example: 300.7 truncates to 300, whose low byte 44 is stored; −3.5 gives −3, byte 0xFD,
        // which reads as −3.
        voice.note = static_cast<int8_t>(static_cast<uint8_t>(static_cast<int32_t>(bounded) & 0xFF));
        return;
    }
}

// restart keeps the voice's running state and passes it on, as fresh = !restart, to every part.
void SynthEngine::startVoice(Voice* voice, int32_t note, float noteNorm, float velocity, VoiceContext* context,
                             bool restart) {
    if (!voice->partsMade) {  // the voice's first start
        voice->makeParts();
        // The slot index from the pointer's offset in voices, used to map the slots above it ahead
        // of their first use.
        askForVoicePages(static_cast<int32_t>(voice - voices));
    }
    const bool fresh = !restart;
    voice->age = 0;
    voice->state = VoiceHeld;
    voice->note = note;
    voice->context = context;
    for (int32_t k = 0; k < kOscillatorSlots; ++k) voice->osc[k].start(&context->osc[k], fresh, note, velocity, rng);
    for (int32_t f = 0; f < kFilterSlots; ++f) resetFilterVoice(&voice->filter[f], fresh);
    for (int32_t s = 0; s < kShaperSlots; ++s) resetShaperVoice(&voice->shaper[s], &context->shaper[s], voice, fresh);
    voice->amp.start(&context->VA, voice, fresh);
    for (int32_t e = 0; e < kEnvelopesPerVoice; ++e)
        voice->eg[e].trigger(noteNorm, velocity, &context->eg[e], this, fresh);
    for (int32_t l = 0; l < kLfosPerVoice; ++l) voice->lfo[l].trigger(&context->lfo[l], this);
    voice->seq.trigger(&context->seq, this);
    // The keyboard part takes restart itself, unlike the oscillators, filters and amplifier, which
    // take fresh.
    voice->keyboard.noteOn(noteNorm, velocity, &context->keyboard, voice, restart);
    voice->velocity = velocity;
    for (int32_t k = 0; k < kOscillatorSlots; ++k) voice->ampKeyTrack[k] = voice->osc[k].ampKeyTrackPosition();
}

// Only a held voice moves to released; the envelopes and LFOs enter their release, and age
// restarts at 0.
void SynthEngine::releaseVoice(Voice* voice) {
    if (voice->state != VoiceHeld) return;
    voice->state = VoiceReleased;
    voice->age = 0;
    for (EnvelopeGenerator& e : voice->eg) e.release();
    for (Lfo& l : voice->lfo) l.release();
}

// Only the first envelope is killed; a second kill changes nothing.
void SynthEngine::killVoice(Voice* voice) {
    if (voice->state == VoiceKilled) return;
    voice->state = VoiceKilled;
    voice->age = 0;
    voice->eg[0].kill();
}
