// The eSpeak NG server of type 4, on the real library, with the sound
// going to the null or capture output.
#include <espeak-ng/speak_lib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "klcrt.h"
#include "klservidores.h"
#include "klwave.h"
#include "klservidor_espeak.h"
#include "support/tempdir.h"

namespace {

// The engine works on its own thread in real time: wait in real time.
bool waitUntilNotBusy(int kind, int seconds = 20) {
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (espeakServerBusy(kind)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    delay(5);  // the null output's blocks end on the console's clock
  }
  return true;
}

struct EspeakServer : ::testing::Test {
  void SetUp() override { setenv("KALEVO_AUDIO", "null", 1); }
  void TearDown() override { espeakServerClose(); }
};

TEST_F(EspeakServer, PicksVoicesByPositionBrazilFirst) {
  std::vector<std::string> voices = espeakServerVoices();
  ASSERT_FALSE(voices.empty());
  EXPECT_STREQ(voices[0].c_str(), "Portuguese (Brazil)");
  const std::pair<int, size_t> table[] = {{0, 1}, {1, 1}, {-4, 1}, {3, 3}, {2, 2}, {99, voices.size()}};
  for (auto [voice, position] : table) {
    ASSERT_TRUE(espeakServerStart(voice, 0, 0, "")) << voice;
    const std::string &expected = voices[std::min(position, voices.size()) - 1];
    EXPECT_EQ(espeakServerChosenVoice(), expected) << voice;
    ASSERT_NE(espeak_GetCurrentVoice(), nullptr);
    EXPECT_STREQ(espeak_GetCurrentVoice()->name, expected.c_str()) << voice;
    espeakServerClose();
  }
}

TEST_F(EspeakServer, SpeedAndPitchOnlyWhenNotZero) {
  ASSERT_TRUE(espeakServerStart(1, 300, 4, ""));
  EXPECT_EQ(espeak_GetParameter(espeakRATE, 1), 300);
  EXPECT_EQ(espeak_GetParameter(espeakPITCH, 1), 70);
  espeakServerClose();
  ASSERT_TRUE(espeakServerStart(1, 0, 0, ""));  // the engine's own, not the last start's
  EXPECT_EQ(espeak_GetParameter(espeakRATE, 1), espeak_GetParameter(espeakRATE, 0));
  EXPECT_EQ(espeak_GetParameter(espeakPITCH, 1), espeak_GetParameter(espeakPITCH, 0));

  const std::pair<int, int> rates[] = {{-10, 80}, {-1, 150}, {2, 225}, {10, 425}, {11, 80}, {200, 200}, {9999, 450}};
  for (auto [speed, rate] : rates) EXPECT_EQ(espeakServerRate(speed), rate) << speed;
  const std::pair<int, int> pitches[] = {{-10, 0}, {-11, 0}, {3, 65}, {10, 100}, {0x10002, 60}, {0xFFFF, 45}};
  for (auto [pitch, value] : pitches) EXPECT_EQ(espeakServerPitch(pitch), value) << pitch;
}

TEST_F(EspeakServer, TrimsTextsAndGivesALoneDigitAFullStop) {
  std::string before = espeakServerLastText();
  espeakServerSpeak(" 8 ");  // not started: nothing
  EXPECT_EQ(espeakServerLastText(), before);
  ASSERT_TRUE(espeakServerStart(1, 0, 0, ""));
  espeakServerSpeak(" 7 ");
  EXPECT_EQ(espeakServerLastText(), "7.");
  espeakServerSpeak(" \t\r\n ");  // blank: nothing
  EXPECT_EQ(espeakServerLastText(), "7.");
  espeakServerSpeak("\x01" "a\xe7\xe3o 12\x02");
  EXPECT_EQ(espeakServerLastText(), "a\xe7\xe3o 12");
  espeakServerSpeak(std::string(70000, 'a'));
  EXPECT_EQ(espeakServerLastText().size(), 64000u);
  espeakServerStop();
}

TEST_F(EspeakServer, BusyCountsTextThenSoundAndStopClearsBoth) {
  ASSERT_TRUE(espeakServerStart(1, 0, 0, ""));
  EXPECT_FALSE(espeakServerBusy(0));
  // Long enough that the engine is still at it when busy has waited 20 ms.
  std::string text;
  for (int i = 0; i < 10; ++i) text += "Bom dia a todos, este jogo treina a mem\xf3ria. ";
  espeakServerSpeak(text);
  EXPECT_TRUE(espeakServerBusy(1));
  ASSERT_TRUE(waitUntilNotBusy(1));
  EXPECT_TRUE(espeakServerBusy(0));  // the text is done, its sound still plays
  EXPECT_TRUE(waveBusy());
  espeakServerStop();
  EXPECT_FALSE(espeakServerBusy(1));
  EXPECT_FALSE(espeakServerBusy(0));
  EXPECT_FALSE(waveBusy());

  espeakServerSpeak("Uma frase bem longa para ser cortada no meio, enquanto o motor ainda trabalha nela.");
  espeakServerStop();  // at once, while the engine synthesizes
  EXPECT_FALSE(espeakServerBusy(1));
  EXPECT_FALSE(espeakServerBusy(0));
  espeakServerSpeak("De novo.");  // the server still speaks after a stop
  EXPECT_TRUE(waitUntilNotBusy(0));
}

TEST_F(EspeakServer, WritesTheSpeechToAWaveFileThatCloseFinishes) {
  TempDir dir;
  std::string out = dir.file("fala.wav");
  ASSERT_TRUE(espeakServerStart(1, 0, 0, out));
  espeakServerSpeak("Bom dia.");
  espeakServerSpeak("Boa noite.");
  espeakServerClose();
  std::string wav = dir.read("fala.wav");
  ASSERT_GT(wav.size(), 44u + 22050u);  // more than half a second
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, wav.data() + at, 4);
    return v;
  };
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(wav.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(u32(4), wav.size() - 8);
  EXPECT_EQ(u32(24), 22050u);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(u32(40), wav.size() - 44);
  EXPECT_FALSE(waveBusy());  // nothing went to the sound card

  EXPECT_FALSE(espeakServerStart(1, 0, 0, dir.file("no/such/folder/fala.wav")));
  EXPECT_FALSE(espeakServerBusy(0));
}

TEST_F(EspeakServer, AProgramEndingWhileItSpeaksEndsCleanly) {
  EXPECT_EXIT(
      {
        // Long enough that the engine is still at it when busy has waited.
        std::string text;
        for (int i = 0; i < 30; ++i) text += "Uma frase que ainda est\xe1 sendo feita quando o programa acaba. ";
        if (espeakServerStart(1, 0, 0, "")) espeakServerSpeak(text);
        std::exit(espeakServerBusy(1) ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(EspeakServer, TheDispatcherSpeaksThroughItForType4AndOthers) {
  for (int type : {4, 7}) {
    ASSERT_TRUE(serverStart(0, 0, 0, type, "")) << type;
    serverSpeak("Tr\xeas.");
    EXPECT_EQ(espeakServerLastText(), "Tr\xeas.");
    EXPECT_TRUE(serverBusy(0));
    serverStop();
    EXPECT_FALSE(serverBusy(0));
    serverClose();
  }
}

}  // namespace
