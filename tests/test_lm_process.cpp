// The load module's process: handshake, destruction, unknown signals.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "core/FlashAlg64.h"
#include "core/LM_Phapi.h"
#include "lm/lm_alg.h"
#include "lm/lm_config.h"
#include "platform/ose_sim.h"
#include "sim/programmer.h"
#include "sim/reg_file.h"

namespace {

// The module writes some debug lines after its reply; give it a moment.
bool DebugShows(const std::string& text) {
  for (int i = 0; i < 200; ++i) {
    if (ose_sim::debug_text().find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

class ProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ose_sim::debug_clear();
    blocks0_ = LM_Phapi::AlignedBufBlocksGet();
  }
  // A signal sent by this thread to the module.
  void SendRaw(uint32_t no, uint32_t size, void* word1 = nullptr) {
    SIGNAL* s = ose::alloc(size, no);
    if (size >= sizeof(s->progApi)) s->progApi.api = static_cast<ProgAPI*>(word1);
    ose::send(&s, prog_.ModuleProcess());
  }
  SIGNAL* Wait(uint32_t no, uint32_t ms = 2000) {
    const ose::SIGSELECT sel[] = {1, no};
    return ose_sim::receive_w_tmo(ms, sel);
  }
  sim::Programmer prog_{std::make_unique<sim::RegFile>()};
  int blocks0_ = 0;
};

TEST_F(ProcessTest, HandshakeHandsBackTheFlashViewOfOneObject) {
  ASSERT_TRUE(prog_.Start());
  KVAlgorithm* alg = prog_.Alg();
  EXPECT_EQ(alg, LmAlgObjectGet());
  EXPECT_EQ(alg->AlgoTypeGet(), 5u);
  EXPECT_TRUE(alg->TypeWordGet() & KVAlgorithm::kInAlignedBuf);
  EXPECT_EQ(alg->APITypeGet(), PROG_API_FLASH);
  EXPECT_EQ(alg->ProgApiGet(), static_cast<ProgAPI*>(&prog_.Host()));
  EXPECT_EQ(LM_Phapi::m_flashapi_p, &prog_.Host());
  EXPECT_EQ(reinterpret_cast<unsigned char*>(alg) - reinterpret_cast<unsigned char*>(prog_.Paging()),
            static_cast<long>(KVViewOffset()));
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), blocks0_ + 1);
  EXPECT_TRUE(DebugShows("LmAlgInit():  Received ptr to ProgAPI\n"));
  EXPECT_TRUE(DebugShows("LmAlgInit():  Sent ptr to KVAlgorithm.\n"));
}

TEST_F(ProcessTest, DestroyComesBeforeAcknowledgeAndRepeatsSafely) {
  ASSERT_TRUE(prog_.Start());
  ASSERT_TRUE(prog_.Destroy());
  EXPECT_EQ(LmAlgObjectGet(), nullptr);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), blocks0_);
  EXPECT_NE(ose_sim::debug_text().find("KVAlg Destruct: manual delete from LM_Phapi buffer"), std::string::npos);
  // A second signal 4 destroys nothing and is still acknowledged.
  SendRaw(kSigDestroy, 4);
  SIGNAL* ack = Wait(kSigDestroy);
  ASSERT_NE(ack, nullptr);
  EXPECT_EQ(ose::sigsize(&ack), 4u);
  ose::free_buf(&ack);
  EXPECT_EQ(LM_Phapi::AlignedBufBlocksGet(), blocks0_);
}

TEST_F(ProcessTest, EarlyDestroyWaitsForTheHandshake) {
  // Signal 4 queued before signal 3 is served right after the handshake.
  prog_.Host().ApplySockets();
  ose::PROCESS pid = ose_sim::create_process("early", [] { lm_alg_main(); });
  SIGNAL* s = ose::alloc(4, kSigDestroy);
  ose::send(&s, pid);
  s = ose::alloc(sizeof(s->progApi), kSigAlgorithm);
  s->progApi.api = &prog_.Host();
  ose::send(&s, pid);
  SIGNAL* reply = Wait(kSigAlgorithm);
  ASSERT_NE(reply, nullptr);
  EXPECT_NE(reply->algorithm.alg, nullptr);
  ose::free_buf(&reply);
  SIGNAL* ack = Wait(kSigDestroy);
  ASSERT_NE(ack, nullptr);
  ose::free_buf(&ack);
  EXPECT_EQ(LmAlgObjectGet(), nullptr);
  ose_sim::kill_process(pid);
}

TEST_F(ProcessTest, UnknownAndMalformedSignalsAreDropped) {
  prog_.Host().ApplySockets();
  ose::PROCESS pid = ose_sim::create_process("bad", [] { lm_alg_main(); });
  auto send = [&](uint32_t no, uint32_t size, void* w) {
    SIGNAL* s = ose::alloc(size, no);
    if (size >= sizeof(s->progApi)) s->progApi.api = static_cast<ProgAPI*>(w);
    ose::send(&s, pid);
  };
  send(kSigAlgorithm, sizeof(SIGNAL::progApi), nullptr);  // no host object
  send(kSigAlgorithm, 4, nullptr);                        // too short
  EXPECT_EQ(Wait(kSigAlgorithm, 200), nullptr);
  send(kSigAlgorithm, sizeof(SIGNAL::progApi), &prog_.Host());
  SIGNAL* reply = Wait(kSigAlgorithm);
  ASSERT_NE(reply, nullptr);
  ose::free_buf(&reply);
  send(77, 8, nullptr);
  send(kSigDestroy, 4, nullptr);
  SIGNAL* ack = Wait(kSigDestroy);
  ASSERT_NE(ack, nullptr);
  ose::free_buf(&ack);
  EXPECT_TRUE(DebugShows("LmAlgInit(): Received unknown signal\n"));
  EXPECT_TRUE(DebugShows("Refused malformed signal 3"));
  ose_sim::kill_process(pid);
}

TEST_F(ProcessTest, WithoutAnObjectTheHostGetsAClearAnswer) {
  // Fill the aligned buffer so that the object cannot be placed.
  std::vector<void*> taken;
  while (LM_Phapi::AlignedBufBlocksGet() < LM_Phapi::kAlignedBufMaxBlocks) taken.push_back(LM_Phapi::AlignedBufGet(4));
  ose_sim::debug_clear();
  bool started = prog_.Start(2000);
  EXPECT_FALSE(started);
  // An answer that carries NULL, not silence: the host is not left waiting,
  // and a second signal 3 gets the same answer.
  EXPECT_TRUE(prog_.StartReplied());
  EXPECT_EQ(prog_.Alg(), nullptr);
  SendRaw(kSigAlgorithm, sizeof(SIGNAL::progApi), &taken);
  SIGNAL* again = Wait(kSigAlgorithm, 2000);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->algorithm.alg, nullptr);
  ose::free_buf(&again);
  EXPECT_NE(ose_sim::debug_text().find("LmAlgInit():  Unable to create algorithm.\n"), std::string::npos);
  EXPECT_NE(ose_sim::debug_text().find("too many elements allocated"), std::string::npos);
  SendRaw(kSigDestroy, 4);
  SIGNAL* ack = Wait(kSigDestroy);
  ASSERT_NE(ack, nullptr);
  ose::free_buf(&ack);
  for (size_t i = 0; i < taken.size(); ++i) LM_Phapi::AlignedBufFree(nullptr);
}

TEST(LoadModuleBlocks, ConfigurationAndIdentification) {
  const LmConfigBlock& c = lm::lm_configuration;
  EXPECT_EQ(c.magic, 0x2BAD4ADAu);
  EXPECT_EQ(c.capacity, 4096u);
  EXPECT_EQ(c.textLen, 270u);
  EXPECT_EQ(std::strlen(c.text), 270u);
  EXPECT_EQ(c.self, &lm::lm_configuration);
  EXPECT_STREQ(c.title, "OSE load module");
  EXPECT_EQ(std::string(c.text).substr(0, 25), "OSE_LM_IDENTITY=5812047E\n");
  EXPECT_NE(std::string(c.text).find("OSE_LM_MAIN_NAME=5812047E\nOSE_LM_MAIN_STACK_SIZE=0x1000\nOSE_LM_MAIN_PRIORITY=20\n"),
            std::string::npos);
  const AlgoSignatureBlock& s = lm::algo_signature;
  EXPECT_STREQ(s.maker, "Veltrane Corporation Algorithm");
  std::string t = s.text;
  EXPECT_EQ(t.substr(0, 13), "OS=OSE 4.3.1\n");
  EXPECT_NE(t.find("\nCompiler="), std::string::npos);
  EXPECT_NE(t.find("\nBuilddate="), std::string::npos);
#if defined(LM_TARGET_BUILD)
  // Words in the controller's order.
  const unsigned char* b = reinterpret_cast<const unsigned char*>(&c);
  EXPECT_EQ(b[0], 0x2B);
  EXPECT_EQ(b[3], 0xDA);
  EXPECT_EQ(b[11], 14);  // 270 = 0x10E
#endif
}

}  // namespace
