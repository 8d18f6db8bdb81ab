// coreview's secrets and the server's permissions, between processes through a
// nats-server of the test's own: no secret is taken on a command line, shown
// in a message or handed to a child on its command line; files of secrets
// that others may read are refused with the chmod that mends them; the
// shipped configuration gives each session's participants credentials that
// reach that session only, and coreview says whom the server refused what;
// TLS failures name their cause; nothing the leader does in a private space
// goes over the wire.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>

#include "DistributedFixture.h"
#include "RawNatsClient.h"
#include "Terminal.h"
#include "vel/nats/SessionLink.h"
#include "vel/service/SessionFrame.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

using coreview::testing::DistributedTest;
using coreview::testing::Json;
using coreview::testing::LongScript;
using coreview::testing::Read;
using coreview::testing::Result;
using coreview::testing::Write;
using vel::testing::RawNatsClient;
namespace fs = std::filesystem;

// The secret that no output may show.
constexpr const char* kSecret = "hunter2";

std::string WithUrl(std::string iText, const std::string& iUrl) {
  for (std::size_t at; (at = iText.find("URL")) != std::string::npos;) iText.replace(at, 3, iUrl);
  return iText;
}

// An invite of that session, as a leader writes it (the leader's key:
// RFC 8032's first).
std::string InviteOf(const std::string& iSession) {
  return "velcollab-invite-3:" + iSession + ":" + std::string(42, 'Q') +
         "A:11qYAYKxCrfVS_7TyWQHOg7hcvPapiMlrwIaaPcHURo\n";
}

class SecretsTest : public DistributedTest {
 protected:
  void WriteWithMode(const std::string& iName, const std::string& iText, mode_t iMode) {
    Write(folder / iName, iText);
    chmod((folder / iName).c_str(), iMode);
  }

  // The core of process iPid as gdb's gcore takes it, as a crash would leave
  // it; none when no core could be taken here.
  std::optional<std::string> Core(pid_t iPid) const {
    const fs::path core = folder / ("core." + std::to_string(iPid));
    const std::string take = "gcore -o '" + (folder / "core").string() + "' " +
                             std::to_string(iPid) + " >/dev/null 2>&1";
    if (std::system(take.c_str()) != 0 || !fs::exists(core)) return std::nullopt;
    std::string bytes = Read(core);
    fs::remove(core);
    return bytes;
  }

  // The command lines of the observers that iParent started, while they run.
  static std::vector<std::string> ObserverCommandLines(pid_t iParent) {
    std::vector<std::string> lines;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      std::ifstream stat(entry.path() / "stat");
      std::string pid, name, state;
      pid_t parent = 0;
      if (!(stat >> pid >> name >> state >> parent) || parent != iParent) continue;
      std::string line = Read(entry.path() / "cmdline");
      for (char& c : line)
        if (c == '\0') c = ' ';
      // A child forked and not yet started anew shows its parent's.
      if (line.find(" observe ") != std::string::npos) lines.push_back(line);
    }
    return lines;
  }
};

struct Refusal {
  const char* name;
  std::string arguments;  // URL: the server's
  std::string error;      // standard error, whole; FOLDER: the test's own
};

void PrintTo(const Refusal& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class SecretRefusalTest : public SecretsTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(SecretRefusalTest, StopsWithStatusTwoShowingNoSecret) {
  for (const char* file : {"open.pw", "open.token", "open.key", "open.creds", "my pw"})
    WriteWithMode(file, std::string(kSecret) + "\n", 0644);
  WriteWithMode("group.pw", std::string(kSecret) + "\n", 0640);
  WriteWithMode("open.invite", InviteOf("s1"), 0604);
  WriteWithMode("cert.pem", "not read before the key is refused\n", 0644);
  // Files that say whom to trust, which others may change, or not.
  WriteWithMode("open.conf", "nats = URL\n", 0646);
  WriteWithMode("open-ca.pem", "not read before it is refused\n", 0664);
  for (const auto& [name, mode] : {std::pair{"shared", 0777}, std::pair{"sticky", 01777}}) {
    fs::create_directory(folder / name);
    WriteWithMode(std::string(name) + "/config", "nats = URL\nbogus = 1\n", 0644);
    chmod((folder / name).c_str(), static_cast<mode_t>(mode));
  }
  Write(folder / "s.review", "start\n");
  const Result result = Run(WithUrl(GetParam().arguments, server.Url()));
  EXPECT_EQ(result.status, 2);
  std::string error = WithUrl(GetParam().error, server.Url());
  for (std::size_t at; (at = error.find("FOLDER")) != std::string::npos;)
    error.replace(at, 6, fs::canonical(folder).string());
  EXPECT_EQ(result.err, error);
  EXPECT_THAT(result.out + result.err, Not(HasSubstr(kSecret)));
  EXPECT_THAT(result.out + result.err, Not(HasSubstr("QQQQ")));
}

std::string Readable(const std::string& iWhat, const std::string& iFile, const char* iMode,
                     const std::string& iShellWord = "") {
  return "coreview: the " + iWhat + " file " + iFile + " may be read or changed by others (mode " +
         iMode + "): make it its owner's only with: chmod 600 " +
         (iShellWord.empty() ? iFile : iShellWord) + "\n";
}

const std::string kInUrl =
    "--nats may name no user and no password (every process list shows the command line): give "
    "the user with --user and the password in a file with --password-file (or a token with "
    "--token-file)";

INSTANTIATE_TEST_SUITE_P(
    Cases, SecretRefusalTest,
    ::testing::Values(
        Refusal{"password_option", "lead --session s1 --nats URL --password hunter2",
                "coreview: --password takes no secret on the command line (every process list "
                "shows it): put it in a file of your own and give --password-file FILE (or "
                "$COREVIEW_NATS_PASSWORD)\n"},
        Refusal{"token_option", "observe --token=hunter2",
                "coreview: --token takes no secret on the command line (every process list shows "
                "it): put it in a file of your own and give --token-file FILE (or "
                "$COREVIEW_NATS_TOKEN)\n"},
        Refusal{"secret_option_mistyped", "lead --session s1 --nats URL --pasword hunter2",
                "coreview: unknown option '--pasword' (did you mean '--password-file'?)\nRun "
                "'coreview lead --help' for the usage.\n"},
        Refusal{"secret_option_mistyped_with_its_value", "observe --pasword=hunter2",
                "coreview: unknown option '--pasword' (did you mean '--password-file'?)\nRun "
                "'coreview observe --help' for the usage.\n"},
        Refusal{"password_in_the_url",
                "lead --session s1 --nats nats://someone:hunter2@127.0.0.1:1",
                "coreview: " + kInUrl + "\nRun 'coreview lead --help' for the usage.\n"},
        Refusal{"token_in_the_url", "run s.review --nats nats://hunter2@127.0.0.1:1",
                "coreview: " + kInUrl + "\nRun 'coreview run --help' for the usage.\n"},
        Refusal{"password_in_a_later_url_of_the_list",
                "lead --session s1 --nats nats://127.0.0.1:1,nats://someone:hunter2@127.0.0.1:2",
                "coreview: " + kInUrl + "\nRun 'coreview lead --help' for the usage.\n"},
        Refusal{"password_file_for_everyone",
                "lead --session s1 --nats URL --user u --password-file open.pw",
                Readable("password", "open.pw", "0644")},
        Refusal{"password_file_for_the_group",
                "observe --invite open.invite --nats URL --user u --password-file group.pw",
                Readable("password", "group.pw", "0640")},
        Refusal{"password_file_of_a_name_with_a_blank",
                "run s.review --nats URL --user u --password-file 'my pw'",
                Readable("password", "my pw", "0644", "'my pw'")},
        Refusal{"token_file", "lead --session s1 --nats URL --token-file open.token",
                Readable("token", "open.token", "0644")},
        Refusal{"credentials_file", "lead --session s1 --nats URL --creds open.creds",
                Readable("credentials", "open.creds", "0644")},
        Refusal{"tls_key", "lead --session s1 --nats URL --tls-cert cert.pem --tls-key open.key",
                Readable("TLS key", "open.key", "0644")},
        Refusal{"invite_file", "observe --invite open.invite --nats URL",
                Readable("invite", "open.invite", "0604")},
        Refusal{"config_file_that_others_may_change", "lead --session s1 --config open.conf",
                "coreview: the config file open.conf may be changed by others (mode 0646): take "
                "that from them with: chmod go-w open.conf\n"},
        Refusal{"config_file_in_a_folder_that_others_may_change",
                "observe --invite open.invite --config shared/config",
                "coreview: the config file shared/config may be changed by others: its folder "
                "FOLDER/shared may be written by others (mode 0777): take that from them with: "
                "chmod go-w FOLDER/shared\n"},
        Refusal{"config_file_in_a_folder_whose_sticky_bit_keeps_it",
                "lead --session s1 --config sticky/config",
                "coreview: sticky/config:2: unknown setting 'bogus'\n"},
        Refusal{"tls_ca_that_others_may_change",
                "lead --session s1 --nats URL --tls-ca open-ca.pem",
                "coreview: the TLS CA file open-ca.pem may be changed by others (mode 0664): take "
                "that from them with: chmod go-w open-ca.pem\n"},
        Refusal{"observer_without_an_invite", "observe --session s1 --nats URL",
                "coreview: an observer takes part with the leader's invite: --invite FILE (- for "
                "standard input), which 'coreview lead' writes or prints\n"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

TEST_F(SecretsTest, AFileThatSaysWhomToTrustIsRefusedWhenAnotherUserHasItOrItsFolder) {
  if (geteuid() != 0) GTEST_SKIP() << "only root gives a file to another user";
  WriteWithMode("theirs-ca.pem", "not read before it is refused\n", 0644);
  fs::create_directory(folder / "theirs");
  WriteWithMode("theirs/config", "nats = nats://127.0.0.1:1\n", 0644);
  for (const char* given : {"theirs-ca.pem", "theirs"})
    ASSERT_EQ(chown((folder / given).c_str(), 65534, 65534), 0);
  const Result ca = Run("lead --session s1 --nats " + server.Url() + " --tls-ca theirs-ca.pem");
  EXPECT_EQ(ca.status, 2);
  EXPECT_EQ(ca.err,
            "coreview: the TLS CA file theirs-ca.pem belongs to another user (uid 65534), who may "
            "change it: use a copy of your own\n");
  const Result config = Run("lead --session s1 --config theirs/config");
  EXPECT_EQ(config.status, 2);
  EXPECT_EQ(config.err,
            "coreview: the config file theirs/config may be changed by others: its "
            "folder " +
                fs::canonical(folder / "theirs").string() +
                " belongs to another user (uid 65534): use a folder of your own\n");
}

std::string AsText(const auto& iBytes) {
  return std::string(iBytes.begin(), iBytes.end());
}

TEST_F(SecretsTest, NoCoreOfTheLeaderOrOfAnObserverHoldsTheSecretOrAKeyOfIt) {
  if (coreview::testing::kSanitized)
    GTEST_SKIP() << "a sanitizer's shadow memory is no core to search";
  // The leader's public key, which its signs of life tell.
  RawNatsClient watcher;
  ASSERT_TRUE(watcher.Connect(server.Port()));
  watcher.Subscribe(vel::LeaderSubject("cores"));
  ASSERT_TRUE(watcher.Flush());
  const pid_t leader = StartTyped({"lead", "--session", "cores", "--nats", server.Url(), "--invite",
                                   "invite.txt", "--json", "leader.json"},
                                  "leader");
  ASSERT_TRUE(WaitFor(folder / "invite.txt", "\n"));
  const pid_t observer = Start(Observe("observer1"), "observer1");
  ASSERT_TRUE(WaitFor(folder / "leader.out", "coreview: observer1 takes part in the co-review"))
      << Read(folder / "leader.err") << Read(folder / "observer1.err");
  Type(leader, "start");
  Type(leader, "leader open Bracket");
  ASSERT_TRUE(WaitFor(folder / "observer1.out", "opened Bracket"));
  const std::string invite = Read(folder / "invite.txt");
  const vel::Expected<vel::Invite> parsed = vel::ParseInvite(invite);
  ASSERT_TRUE(parsed);
  const std::string identity =
      Read(folder / "state/coreview/identities/cores/observer1").substr(0, 43);
  const vel::Expected<vel::KeyBytes> own = vel::KeyFromText(identity);
  ASSERT_TRUE(own);
  vel::KeyBytes leaderPublic{};
  for (const RawNatsClient::Message& message : watcher.Messages())
    if (const vel::Expected<vel::SessionFrame> frame = vel::DecodeFrame(message.payload))
      if (const vel::Expected<vel::ControlRecord> alive = vel::DecodeControl(frame->payload);
          alive && alive->type == vel::ControlType::Alive && alive->key.size() == vel::kKeyBytes)
        std::copy(alive->key.begin(), alive->key.end(), leaderPublic.begin());
  const vel::Expected<vel::AgreementKey> mine =
      vel::AgreementKey::FromPrivate(vel::SecretKeyBytes(*own));
  ASSERT_TRUE(mine);
  const vel::Expected<vel::FrameKey> pair =
      vel::PairwiseKey(parsed->secret, "cores", *mine, leaderPublic, false);
  ASSERT_TRUE(pair);
  std::vector<std::pair<std::string, std::string>> secrets = {
      {"the secret's text", invite.substr(invite.find(':', invite.find(':') + 1) + 1, 43)},
      {"the secret", AsText(parsed->secret.bytes)},
      {"the key of the hellos", AsText(vel::HelloKey(parsed->secret, "cores").bytes)},
      {"the key between the observer and the leader", AsText(pair->bytes)},
  };
  // The leader's signing key, kept on its machine under the invite's public
  // key: in neither core, the observer's least of all.
  const std::string signing =
      Read(folder / "state/coreview/leaders/cores" / invite.substr(invite.rfind(':') + 1, 43))
          .substr(0, 43);
  const vel::Expected<vel::SecretKeyBytes> signingKey = vel::SecretFromText(signing);
  ASSERT_TRUE(signingKey);
  secrets.insert(secrets.end(), {{"the leader's signing key's text", signing},
                                 {"the leader's signing key", AsText(*signingKey)}});
  for (const auto& [name, pid] : {std::pair{"leader", leader}, std::pair{"observer1", observer}}) {
    // The observer's own key too, kept in its file to take its place back.
    if (pid == observer)
      secrets.insert(secrets.end(), {{"the observer's key's text", identity},
                                     {"the observer's key", AsText(*own)}});
    const std::optional<std::string> core = Core(pid);
    if (!core) GTEST_SKIP() << "gcore cannot take the core of a process here";
    for (const auto& [what, bytes] : secrets)
      EXPECT_EQ(Count(*core, bytes), 0) << what << " in the core of the " << name;
  }
  EndInput(leader);
  EXPECT_EQ(Wait(leader), 0);
  EXPECT_EQ(Wait(observer), 0);
}

TEST_F(SecretsTest, TheInviteIsItsOwnersOnlyAndALeaderThatStartsAgainReadsItAgain) {
  Write(folder / "s.review", "start\n");
  const std::string lead =
      "lead --session s1 --nats " + server.Url() + " --script s.review --trace trace.txt";
  const Result first = Run(lead + " --invite s1.invite");
  ASSERT_EQ(first.status, 0) << first.err;
  struct stat status {};
  ASSERT_EQ(stat((folder / "s1.invite").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string invite = Read(folder / "s1.invite");
  EXPECT_THAT(invite, ::testing::StartsWith("velcollab-invite-3:s1:"));
  const std::string secret = invite.substr(22, 43);
  // Read again, not made anew; shown nowhere.
  const Result again = Run(lead + " --invite s1.invite");
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Read(folder / "s1.invite"), invite);
  for (const Result* run : {&first, &again}) {
    EXPECT_THAT(run->out + run->err + Read(folder / "trace.txt"), Not(HasSubstr(secret)));
    // The leader says where the invite is.
    EXPECT_THAT(run->out, HasSubstr("coreview: the observers' invite is in s1.invite (only its "
                                    "owner may read it; hand it over privately)\n"));
  }
  // Another session's invite is not this one's.
  const Result other = Run("lead --session s2 --nats " + server.Url() + " --invite s1.invite");
  EXPECT_EQ(other.status, 2);
  EXPECT_EQ(other.err,
            "coreview: the invite file s1.invite is the invite of session 's1', not 's2'\n");
  // Without a file, the leader shows it once, on its output only.
  const Result shown = Run(lead);
  ASSERT_EQ(shown.status, 0) << shown.err;
  const std::size_t at = shown.out.find("velcollab-invite-3:s1:");
  ASSERT_NE(at, std::string::npos) << shown.out;
  const std::string fresh = shown.out.substr(at + 22, 43);
  EXPECT_EQ(shown.out.find(fresh, at + 65), std::string::npos);
  EXPECT_THAT(shown.err + Read(folder / "trace.txt"), Not(HasSubstr(fresh)));
}

// Pasted at a terminal, the invite is asked for and not shown as it is typed.
TEST_F(SecretsTest, AnInviteTypedAtATerminalIsNotShown) {
  const std::string invite = InviteOf("typed");
  const coreview::testing::TerminalRun run = coreview::testing::RunAtTerminal(
      folder, {COREVIEW, "observe", "--invite", "-", "--nats", "nats://127.0.0.1:1"},
      {{"The leader's invite (not shown): ", invite}});
  EXPECT_EQ(run.status, 2) << run.shown;
  EXPECT_THAT(run.shown, HasSubstr("coreview: no NATS server reachable at nats://127.0.0.1:1"));
  EXPECT_THAT(run.shown, Not(HasSubstr(std::string(42, 'Q'))));
}

// The leader's signing key stays on its machine, its owner's only, in no
// output and not in the invite: the invite run as a leader elsewhere (as an
// observer would) leads nothing, and an invite of the version before says
// what to do.
TEST_F(SecretsTest, TheLeadersKeyStaysOnItsMachineAndAnObserversInviteLeadsNothing) {
  Write(folder / "s.review", "start\n");
  const std::string lead = "lead --session s1 --nats " + server.Url() +
                           " --script s.review --trace trace.txt --invite s1.invite";
  const Result first = Run(lead);
  ASSERT_EQ(first.status, 0) << first.err;
  const fs::path kept = folder / "state/coreview/leaders/s1";
  ASSERT_TRUE(fs::is_directory(kept));
  const fs::path file = fs::directory_iterator(kept)->path();
  struct stat status {};
  ASSERT_EQ(stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(kept.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  // Named after the public key, which the invite holds; the private key is
  // in neither the invite nor anything shown.
  const std::string invite = Read(folder / "s1.invite");
  EXPECT_THAT(invite, HasSubstr(":" + file.filename().string() + "\n"));
  const std::string key = Read(file).substr(0, 43);
  EXPECT_THAT(invite + first.out + first.err + Read(folder / "trace.txt"), Not(HasSubstr(key)));
  // Started again, the next epoch with the same key.
  ASSERT_EQ(Run(lead).status, 0);
  EXPECT_EQ(Read(file), key + "\n2\n");
  // The invite on another machine, as an observer holds it.
  const Result impostor = Run(lead, "XDG_STATE_HOME=\"$PWD/elsewhere\"");
  EXPECT_EQ(impostor.status, 2);
  EXPECT_THAT(impostor.err,
              HasSubstr("coreview: this machine holds no leader's key for the invite file "
                        "s1.invite (it would be "));
  EXPECT_THAT(impostor.err, HasSubstr("an invite that an observer was given leads no session"));
  EXPECT_FALSE(fs::exists(folder / "elsewhere/coreview/leaders/s1" / file.filename()));
  // An invite of the version before, which named no leader's key.
  WriteWithMode("old.invite", "velcollab-invite-2:s1:" + std::string(42, 'Q') + "A\n", 0600);
  const Result old = Run("lead --session s1 --nats " + server.Url() + " --invite old.invite");
  EXPECT_EQ(old.status, 2);
  EXPECT_EQ(
      old.err,
      "coreview: the invite file old.invite: an invite of an earlier coreview, which names no "
      "leader's key: remove it and start the leader again, which makes a new one for the "
      "observers\n");
  const Result observer = Run("observe --nats " + server.Url() + " --invite old.invite");
  EXPECT_EQ(observer.status, 2);
  EXPECT_EQ(
      observer.err,
      "coreview: the invite file old.invite: an invite of an earlier coreview, which names no "
      "leader's key: ask the leader for a new one\n");
}

// The configuration that resources/nats ships: each session its own leader
// and observers, a watcher that reads every session.
class PermissionsTest : public SecretsTest {
 protected:
  PermissionsTest() {
    // Each test runs in a process of its own: the server started here takes
    // its passwords from this environment.
    const std::pair<const char*, const char*> passwords[] = {
        {"COREVIEW_DESIGN42_LEADER", "hunter2-l42"},
        {"COREVIEW_DESIGN42_OBSERVER1", "hunter2-o42a"},
        {"COREVIEW_DESIGN42_OBSERVER2", "hunter2-o42b"},
        {"COREVIEW_DESIGN43_LEADER", "hunter2-l43"},
        {"COREVIEW_DESIGN43_OBSERVER1", "hunter2-o43"},
        {"COREVIEW_AUDITOR", "hunter2-audit"}};
    for (const auto& [variable, password] : passwords) setenv(variable, password, 1);
    secured = std::make_unique<vel::testing::NatsServer>(
        std::vector<std::string>{"-c", std::string(RESOURCES) + "/nats/coreview-server.conf"});
    WriteWithMode("leader.pw", "hunter2-l42\n", 0600);
    WriteWithMode("observer1.pw", "hunter2-o42a\n", 0600);
    WriteWithMode("observer2.pw", "hunter2-o42b\n", 0600);
    WriteWithMode("leader43.pw", "hunter2-l43\n", 0600);
    WriteWithMode("wrong.pw", "hunter2-wrong\n", 0600);
    MakeInvite(folder / "design-43.invite", "design-43");
  }

  void SetUp() override { ASSERT_TRUE(secured->Running()) << secured->Error(); }

  std::string Credentials(const std::string& iUser, const std::string& iFile) const {
    return " --nats " + secured->Url() + " --user " + iUser + " --password-file " + iFile;
  }

  // A long review of session design-42 with two observers, each with its own
  // credentials, run through the secured server.
  pid_t StartLongRun() {
    Write(folder / "long.review", LongScript(1'500));
    return Start(
        {"run", "long.review", "--session", "design-42", "--nats", secured->Url(), "--user",
         "design-42-leader", "--password-file", "leader.pw", "--observer-user", "design-42-{name}",
         "--observer-password-file", "{name}.pw", "--observers", "2", "--json", "state.json"},
        "run");
  }

  std::unique_ptr<vel::testing::NatsServer> secured;
};

TEST_F(PermissionsTest, EachParticipantTakesPartWithItsOwnCredentials) {
  Write(folder / "review.review",
        "start\nleader open Bracket\nleader select Bracket/Body/Pad.1\n"
        "expect observer1 selection [Bracket/Body/Pad.1]\nexpect observer2 "
        "selection [Bracket/Body/Pad.1]\nend\n");
  fs::remove(folder / "invite.txt");
  const pid_t leader =
      Start({"lead", "--session", "design-42", "--nats", secured->Url(), "--user",
             "design-42-leader", "--password-file", "leader.pw", "--invite", "invite.txt",
             "--observers", "2", "--script", "review.review", "--json", "leader.json"},
            "leader");
  WaitFor(folder / "invite.txt", "\n");
  std::vector<pid_t> observers;
  for (const char* name : {"observer1", "observer2"})
    observers.push_back(Start(
        {"observe", "--invite", "invite.txt", "--nats", secured->Url(), "--name", name, "--user",
         std::string("design-42-") + name, "--password-file", std::string(name) + ".pw"},
        name));
  EXPECT_EQ(Wait(leader), 0) << Read(folder / "leader.err");
  for (pid_t observer : observers) EXPECT_EQ(Wait(observer), 0);
  EXPECT_TRUE(Json::parse(Read(folder / "leader.json"))["inStep"].get<bool>());
  std::string shown;
  for (const char* label : {"leader", "observer1", "observer2"})
    shown +=
        Read(folder / (std::string(label) + ".out")) + Read(folder / (std::string(label) + ".err"));
  EXPECT_THAT(shown, Not(HasSubstr(kSecret)));
}

TEST_F(PermissionsTest, ARunStartsEachObserverWithItsOwnCredentialsAndNoSecretOnItsCommandLine) {
  const pid_t run = StartLongRun();
  std::vector<std::string> children;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (children.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    children = ObserverCommandLines(run);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_EQ(children.size(), 2u);
  for (const std::string& line : children) {
    EXPECT_THAT(line, HasSubstr("--user design-42-observer"));
    EXPECT_THAT(line, HasSubstr("--invite -"));
    EXPECT_THAT(line, Not(HasSubstr(kSecret)));
    EXPECT_THAT(line, Not(HasSubstr("velcollab-invite")));
  }
  EXPECT_EQ(Wait(run), 0) << Read(folder / "run.err");
  const Json state = Json::parse(Read(folder / "state.json"));
  EXPECT_TRUE(state["inStep"].get<bool>());
  EXPECT_EQ(state["participants"].size(), 3u);
  EXPECT_THAT(Read(folder / "run.out") + Read(folder / "run.err"), Not(HasSubstr(kSecret)));
}

struct Refused {
  const char* name;
  std::string arguments;  // CREDENTIALS(USER,FILE) stands for the server's URL and them
  std::string error;
};

void PrintTo(const Refused& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class RefusedByTheServerTest : public PermissionsTest,
                               public ::testing::WithParamInterface<Refused> {};

TEST_P(RefusedByTheServerTest, IsToldWithTheSubjectAndTheUserAndStopsWithStatusTwo) {
  std::string arguments = GetParam().arguments;
  const std::size_t at = arguments.find("CREDENTIALS(");
  if (at != std::string::npos) {
    const std::size_t comma = arguments.find(',', at);
    const std::size_t close = arguments.find(')', comma);
    arguments.replace(at, close + 1 - at,
                      Credentials(arguments.substr(at + 12, comma - at - 12),
                                  arguments.substr(comma + 1, close - comma - 1)));
  }
  const Result result = Run(arguments);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, WithUrl(GetParam().error, secured->Url()));
  EXPECT_THAT(result.out + result.err, Not(HasSubstr(kSecret)));
}

std::string RefusalLine(const std::string& iUser, const std::string& iWhat) {
  return "coreview: the NATS server refused user '" + iUser + "' " + iWhat +
         " (a permissions violation: see the server's permissions for this session)\n";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedByTheServerTest,
    ::testing::Values(
        Refused{"a_leader_of_another_session",
                "lead --session design-43 --invite design-43.invite "
                "CREDENTIALS(design-42-leader,leader.pw)",
                RefusalLine("design-42-leader", "publishing on velcollab.v1.design-43.leader")},
        Refused{"an_observer_that_would_lead",
                "lead --session design-42 CREDENTIALS(design-42-observer1,observer1.pw)",
                RefusalLine("design-42-observer1", "publishing on velcollab.v1.design-42.leader")},
        Refused{"an_observer_of_another_session",
                "observe --invite design-43.invite --name observer1 "
                "CREDENTIALS(design-42-observer1,observer1.pw)",
                RefusalLine("design-42-observer1", "subscribing to velcollab.v1.design-43.leader")},
        Refused{"a_wrong_password",
                "lead --session design-42 CREDENTIALS(design-42-leader,wrong.pw)",
                "coreview: cannot connect to NATS at URL: Authentication Violation\n"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

// Through a client that speaks to the server directly: one session's
// credentials neither read nor publish into another session while it runs.
TEST_F(PermissionsTest, OneSessionsCredentialsCanNeitherReadNorPublishIntoAnother) {
  const pid_t run = StartLongRun();
  vel::testing::RawNatsClient other;
  ASSERT_TRUE(other.Connect(secured->Port(), "design-43-leader", "hunter2-l43"));
  other.Subscribe("velcollab.v1.design-42.leader");
  other.Subscribe("velcollab.v1.design-42.observer");
  other.Publish("velcollab.v1.design-42.leader", "forged");
  other.Publish("velcollab.v1.design-42.observer", "forged");
  ASSERT_TRUE(other.Flush());
  vel::testing::RawNatsClient observer;
  ASSERT_TRUE(observer.Connect(secured->Port(), "design-42-observer1", "hunter2-o42a"));
  observer.Publish("velcollab.v1.design-42.leader", "forged");
  ASSERT_TRUE(observer.Flush());
  EXPECT_EQ(Wait(run), 0) << Read(folder / "run.err");
  EXPECT_TRUE(Json::parse(Read(folder / "state.json"))["inStep"].get<bool>());
  ASSERT_TRUE(other.Flush());
  EXPECT_TRUE(other.Messages().empty());
  EXPECT_EQ(
      other.Errors(),
      (std::vector<std::string>{
          "-ERR 'Permissions Violation for Subscription to \"velcollab.v1.design-42.leader\"'",
          "-ERR 'Permissions Violation for Subscription to "
          "\"velcollab.v1.design-42.observer\"'",
          "-ERR 'Permissions Violation for Publish to \"velcollab.v1.design-42.leader\"'",
          "-ERR 'Permissions Violation for Publish to \"velcollab.v1.design-42.observer\"'"}));
  EXPECT_EQ(observer.Errors(),
            (std::vector<std::string>{"-ERR 'Permissions Violation for Publish to "
                                      "\"velcollab.v1.design-42.leader\"'"}));
}

// Privacy: a watcher of every session captures all that goes over the wire
// while the leader works in private spaces, a private document and a
// private window of a shared one; none of what it did there is in it.
TEST_F(PermissionsTest, NothingTheLeaderDoesInAPrivateSpaceGoesOverTheWire) {
  vel::testing::RawNatsClient watcher;
  ASSERT_TRUE(watcher.Connect(secured->Port(), "auditor", "hunter2-audit"));
  watcher.Subscribe(">");
  ASSERT_TRUE(watcher.Flush());
  Write(folder / "private.review",
        "document Confidential Part Plan.1 Plan.2\n"
        "start\n"
        "leader open Bracket\n"
        "leader select Bracket/Body/Pad.1\n"
        "leader workbench PartDesign\n"
        "## a private document\n"
        "leader open Confidential private\n"
        "leader select Confidential/Plan.1\n"
        "leader edit Confidential/Plan.2\n"
        "leader activate-command Confidential/Plan.1\n"
        "leader workbench SecretBench\n"
        "leader workshop SecretShop\n"
        "expect inStep true\n"
        "## a private window of a shared document: what is left there is as before\n"
        "leader open Bracket private as Draft\n"
        "leader select Bracket/Body/Hole.4\n"
        "leader workbench Drafting\n"
        "leader select Bracket/Body/Pad.1\n"
        "leader workbench PartDesign\n"
        "expect observer1 selection [Bracket/Body/Pad.1]\n"
        "expect observer2 workbench PartDesign\n"
        "expect inStep true\n"
        "end\n");
  const Result run =
      Run("run private.review --session design-42 --observers 2" +
          Credentials("design-42-leader", "leader.pw") +
          " --observer-user 'design-42-{name}' --observer-password-file '{name}.pw'");
  ASSERT_EQ(run.status, 0) << run.err;
  ASSERT_TRUE(watcher.Flush());
  const std::string wire = watcher.Received();
  // What was shared is there: the capture works.
  for (const char* shared : {"Pad.1", "PartDesign", "Bracket"})
    EXPECT_THAT(wire, HasSubstr(shared));
  for (const char* secret :
       {"Confidential", "Plan.1", "Plan.2", "SecretBench", "SecretShop", "Draft", "Hole.4"})
    EXPECT_THAT(wire, Not(HasSubstr(secret))) << secret;
}

// TLS: a CA of the test's own signs the server's certificates, good and bad.
class TlsTest : public SecretsTest {
 protected:
  bool MakeCertificates() {
    Write(folder / "ca.cnf",
          "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nserial = serial\n"
          "new_certs_dir = .\ncertificate = ca.pem\nprivate_key = ca.key\ndefault_md = sha256\n"
          "policy = any\ncopy_extensions = copy\nunique_subject = no\n[any]\n"
          "commonName = supplied\n[ext]\nsubjectAltName = IP:127.0.0.1\n");
    Write(folder / "index.txt", "");
    Write(folder / "serial", "01\n");
    const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
    const auto signedBy = [&](const std::string& iName, const std::string& iSan) {
      return " && openssl req" + key + " -keyout " + iName + ".key -out " + iName +
             ".csr -subj /CN=" + iName + " && echo subjectAltName=" + iSan + " > " + iName +
             ".ext && openssl x509 -req -in " + iName + ".csr -CA ca.pem -CAkey ca.key " +
             "-CAcreateserial -out " + iName + ".pem -days 1 -extfile " + iName + ".ext";
    };
    const std::string make =
        "cd '" + folder.string() + "' && (openssl req -x509" + key +
        " -keyout ca.key -out ca.pem -days 1 -subj /CN=coreview-test-ca && openssl req -x509" +
        key + " -keyout other.key -out other.pem -days 1 -subj /CN=another-ca" +
        signedBy("server", "IP:127.0.0.1") + signedBy("elsewhere", "DNS:elsewhere.example") +
        signedBy("client", "DNS:client") + " && openssl req" + key +
        " -keyout expired.key -out expired.csr -subj /CN=expired && openssl ca -batch -config "
        "ca.cnf -in expired.csr -out expired.pem -startdate 20200101000000Z -enddate "
        "20200102000000Z -extensions ext -notext && chmod 600 client.key) >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
  }

  std::vector<std::string> ServerWith(const std::string& iCertificate, bool iVerify = false) {
    std::vector<std::string> arguments = {"--tls", "--tlscert",
                                          (folder / (iCertificate + ".pem")).string(), "--tlskey",
                                          (folder / (iCertificate + ".key")).string()};
    if (iVerify)
      arguments.insert(arguments.end(),
                       {"--tlsverify", "--tlscacert", (folder / "ca.pem").string()});
    return arguments;
  }
};

TEST_F(TlsTest, AReviewOverTlsTrustsTheNamedCaAndGivesItsClientCertificate) {
  ASSERT_TRUE(MakeCertificates()) << "openssl could not make the test's certificates";
  vel::testing::NatsServer secure(ServerWith("server", true));
  ASSERT_TRUE(secure.Running()) << secure.Error();
  Write(folder / "review.review",
        "start\nleader open Gearbox\nleader workbench Assembly\n"
        "expect observer1 workbench Assembly\nend\n");
  const std::string tls = " --tls-ca ca.pem --tls-cert client.pem --tls-key client.key";
  const Result run = Run("run review.review --observers 1 --nats " + secure.Url() + tls);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_THAT(run.out, HasSubstr("observers in step: yes"));
  const Result missing = Run("lead --session tls --nats " + secure.Url() + " --tls-ca nowhere.pem");
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.err, "coreview: nowhere.pem: cannot be read (No such file or directory)\n");
}

struct TlsFailure {
  const char* name;
  std::string certificate;  // the server's; empty: a server without TLS
  bool verify;              // the server asks for a client certificate
  std::string options;      // the client's
  std::string cause;        // URL: the server's, as a tls:// URL
  std::string scheme = "tls";
};

void PrintTo(const TlsFailure& iCase, std::ostream* oStream) {
  *oStream << iCase.name;
}

class TlsFailureTest : public TlsTest, public ::testing::WithParamInterface<TlsFailure> {};

TEST_P(TlsFailureTest, NamesItsCause) {
  ASSERT_TRUE(MakeCertificates()) << "openssl could not make the test's certificates";
  const TlsFailure& failure = GetParam();
  vel::testing::NatsServer secure(failure.certificate.empty()
                                      ? std::vector<std::string>{}
                                      : ServerWith(failure.certificate, failure.verify));
  ASSERT_TRUE(secure.Running()) << secure.Error();
  const std::string address = "127.0.0.1:" + std::to_string(secure.Port());
  const std::string url = failure.scheme + "://" + address;
  const Result result = Run("lead --session tls --nats " + url + failure.options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "coreview: cannot connect to NATS at " + url + ": " +
                            WithUrl(failure.cause, "tls://" + address) + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, TlsFailureTest,
    ::testing::Values(
        TlsFailure{"an_unknown_ca", "server", false, "",
                   "TLS: the server's certificate is signed by an unknown CA (name the CA with "
                   "--tls-ca)"},
        TlsFailure{"another_ca", "server", false, " --tls-ca other.pem",
                   "TLS: the server's certificate is signed by an unknown CA (not the one --tls-ca "
                   "names)"},
        TlsFailure{"a_hostname_mismatch", "elsewhere", false, " --tls-ca ca.pem",
                   "TLS: the server's certificate is not for 127.0.0.1 (a hostname mismatch)"},
        TlsFailure{"an_expired_certificate", "expired", false, " --tls-ca ca.pem",
                   "TLS: the server's certificate has expired"},
        TlsFailure{"no_client_certificate", "server", true, " --tls-ca ca.pem",
                   "TLS: the server closed the connection: it asks for a client certificate "
                   "(give --tls-cert and --tls-key)"},
        TlsFailure{"a_server_without_tls", "", false, "",
                   "the server offers no TLS, which tls:// asks for"},
        TlsFailure{"a_plain_url_to_a_server_of_tls_only", "server", false, "",
                   "the server takes TLS connections only: use URL (and --tls-ca for the CA that "
                   "signed its certificate)",
                   "nats"}),
    [](const auto& iInfo) { return std::string(iInfo.param.name); });

}  // namespace
