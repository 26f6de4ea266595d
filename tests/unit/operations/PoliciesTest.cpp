// The caller's policies and the questions they answer: asked of whoever is there, or answered
// without asking (and the host only told), topic by topic.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/host/Reporter.h"
#include "support/ScriptedHost.h"

namespace vantor::test {
namespace {

struct DecideCase {
  const char* name;
  Policy policy;                 // for the question's topic
  std::optional<bool> hostSays;  // the host's answer when asked (nullopt: the question's default)
  bool defaultYes;
  bool answer;                   // what Decide gives
  bool asked;                    // the host was asked; otherwise only told
};

void PrintTo(const DecideCase& c, std::ostream* os) { *os << c.name; }

class DecideTest : public ::testing::TestWithParam<DecideCase> {};

TEST_P(DecideTest, AnswersAsThePolicySays) {
  const DecideCase& k = GetParam();
  ScriptedHost host;
  host.defaultAnswer = k.hostSays;
  Reporter reporter(host, Language::English);
  reporter.policies.wrongChip = k.policy;

  EXPECT_EQ(reporter.Decide(Topic::kWrongChip, "Write the other chip?", k.defaultYes, MessageId::kNoticeCaption),
            k.answer);
  ASSERT_EQ(host.messages.size(), 1u);
  const Box& box = host.messages[0];
  ASSERT_TRUE(box.question());
  EXPECT_EQ(*box.topic, Topic::kWrongChip);
  EXPECT_EQ(box.decided, !k.asked);
  // Asked or told, the host sees the question as it was put.
  EXPECT_EQ(box.text, "Write the other chip?");
  EXPECT_EQ(box.caption, "Programmer Tamkoxx series");
  EXPECT_EQ(box.defaultYes, k.defaultYes);
  EXPECT_TRUE(host.statusTexts.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Policies, DecideTest,
    ::testing::Values(DecideCase{"ask_and_yes", Policy::kAsk, true, false, true, true},
                      DecideCase{"ask_and_no", Policy::kAsk, false, true, false, true},
                      DecideCase{"ask_and_the_default_no", Policy::kAsk, std::nullopt, false, false, true},
                      DecideCase{"ask_and_the_default_yes", Policy::kAsk, std::nullopt, true, true, true},
                      DecideCase{"refuse_though_the_host_would_say_yes", Policy::kRefuse, true, true, false, false},
                      DecideCase{"refuse_against_a_default_yes", Policy::kRefuse, std::nullopt, true, false, false},
                      DecideCase{"go_on_though_the_host_would_say_no", Policy::kGoOn, false, false, true, false},
                      DecideCase{"go_on_against_a_default_no", Policy::kGoOn, std::nullopt, false, true, false}),
    [](const auto& param) { return std::string(param.param.name); });

// Each policy answers its own topic and no other; the topics without a policy are always asked.
TEST(PolicyTopics, EachPolicyAnswersItsOwnTopicOnly) {
  struct Field {
    Topic topic;
    Policy Policies::*policy;
  };
  const Field fields[] = {
      {Topic::kWrongChip, &Policies::wrongChip},         {Topic::kEraseLockedChip, &Policies::lockedChip},
      {Topic::kOversizeImage, &Policies::oversizeImage}, {Topic::kChecksumError, &Policies::checksumError},
      {Topic::kFuseWarning, &Policies::fuseWarning},
  };
  const Topic everyTopic[] = {Topic::kWrongChip,   Topic::kEraseLockedChip,   Topic::kOversizeImage,
                              Topic::kChecksumError, Topic::kFuseWarning,     Topic::kSignatureMismatch,
                              Topic::kOverlap,     Topic::kSaveAsIntelHex,    Topic::kFirmwareUpdate};
  for (const Field& field : fields) {
    ScriptedHost host;
    host.defaultAnswer = true;
    host.confirmFirmwareUpdate = true;
    Reporter reporter(host, Language::English);
    reporter.policies.*field.policy = Policy::kRefuse;
    for (Topic topic : everyTopic) {
      host.messages.clear();
      const bool answer = reporter.Decide(Question{topic, "?", "caption", true, {}});
      ASSERT_EQ(host.messages.size(), 1u);
      const bool policyTopic = topic == field.topic;
      EXPECT_EQ(answer, !policyTopic) << static_cast<int>(field.topic) << " asked about " << static_cast<int>(topic);
      EXPECT_EQ(host.messages[0].decided, policyTopic)
          << static_cast<int>(field.topic) << " asked about " << static_cast<int>(topic);
    }
  }
}

// --yes, --no and a run nobody watches set every policy at once; a question without a policy is
// still asked, whatever they say.
TEST(PolicyTopics, AllSetsEveryPolicyAndLeavesTheRestAsked) {
  for (Policy policy : {Policy::kRefuse, Policy::kGoOn}) {
    const Policies all = Policies::All(policy);
    for (Topic topic : {Topic::kWrongChip, Topic::kEraseLockedChip, Topic::kOversizeImage, Topic::kChecksumError,
                        Topic::kFuseWarning}) {
      EXPECT_EQ(all.For(topic), policy) << static_cast<int>(topic);
    }
    ScriptedHost host;
    host.defaultAnswer = false;
    Reporter reporter(host, Language::English);
    reporter.policies = all;
    EXPECT_FALSE(reporter.Decide(Topic::kOverlap, "Overwrite?"));
    EXPECT_TRUE(reporter.Decide(Topic::kWrongChip, "Write?") == (policy == Policy::kGoOn));
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_FALSE(host.messages[0].decided);
    EXPECT_TRUE(host.messages[1].decided);
  }
  EXPECT_EQ(Policies{}.For(Topic::kWrongChip), Policy::kAsk);  // nothing is decided unless the caller says
}

}  // namespace
}  // namespace vantor::test
