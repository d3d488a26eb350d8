// Device enrollment against an in-memory service endpoint and key store: classifying, preparing,
// confirming and recovering, and the checks after every wait.

#include "vault/DeviceEnrollment.h"

#include "FakeEnrollment.h"
#include "session/LedgerSession.h" // failureCode
#include "support/RunTask.h"

#include <gtest/gtest.h>
#include <set>
#include <sstream>

using namespace korvila;
using namespace korvila::test;

namespace {

// Two distinct tenant ids: `tenant` is the one every enrollment in these tests is made for, and
// `otherTenant` only supplies a bundle that belongs to another business.
const std::string tenant = "3f0c6a52-8d55-4b8e-9a51-0c1f4f3f6d10";
const std::string otherTenant = "0b1e1d52-8d55-4b8e-9a51-0c1f4f3f6d10";

// The failure code of a task, or "" when it succeeded.
template <typename T> std::string codeOf(QCoro::Task<T> task)
{
    // Drives the task to completion with runTask and discards its value, so a success reads as ""
    // and tests can compare it directly with an expected code.
    try {
        runTask(std::move(task));
        return "";
    } catch (...) {
        // Any exception type is funnelled through failureCode, so vault failures, account failures
        // and other errors all become comparable strings.
        return failureCode(std::current_exception());
    }
}

// "KVL1.abcd…" typed in groups of four with a line break in the middle.
QString typedInGroups(const std::string& code)
{
    // Splits the code into chunks of four. Each chunk is followed by a space, except the one
    // starting at offset 24, which is followed by a newline. A 48-character code gives twelve
    // groups, a newline after the seventh and a trailing space, so confirm and recover must accept
    // that spacing.
    QString typed;
    for (std::size_t i = 0; i < code.size(); i += 4) {
        typed += QString::fromStdString(code.substr(i, 4)) + (i == 24 ? "\n" : " ");
    }
    return typed;
}

// Each test starts with an empty service, an empty key store and an enrollment for `tenant` bound
// to both. Tests that swap `remote` or `store` build a new enrollment with makeDeviceEnrollment so
// it uses the replacements.
class DeviceEnrollmentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ensureCoreApplication();
        remote = std::make_shared<FakeEnrollmentRemote>();
        store = std::make_shared<FakeKeyStore>();
        enrollment = makeDeviceEnrollment(remote, store, tenant);
    }

    // Enrolls the business on the fake service as another device did; returns its draft.
    EnrollmentDraft enrolledElsewhere(const std::string& business = tenant)
    {
        // The draft has its own fresh data key, and only its bundle reaches the service. The local
        // store is untouched, so this device holds no matching key unless a test puts one there.
        EnrollmentDraft draft = EnrollmentDraft::create(VaultCipher(), business);
        remote->storeBundle(draft.bundle().toJson());
        return draft;
    }

    std::shared_ptr<FakeEnrollmentRemote> remote;
    std::shared_ptr<FakeKeyStore> store;
    DeviceEnrollmentPtr enrollment;
};

TEST_F(DeviceEnrollmentTest, InspectClassifiesServiceAndDevice)
{
    // `mine` supplies both the ready bundle and the matching local key. `foreign` is a second
    // draft for the same tenant whose key cannot open that bundle.
    const EnrollmentDraft mine = EnrollmentDraft::create(VaultCipher(), tenant);
    const EnrollmentDraft foreign = EnrollmentDraft::create(VaultCipher(), tenant);
    const EnrollmentDraft otherBusiness = EnrollmentDraft::create(VaultCipher(), otherTenant);
    const std::string ready = "{\"state\":\"ready\",\"bundle\":" + mine.bundle().toJson() + "}";
    // What the key store holds per case: none, the matching key, another draft's key, a file that
    // throws DEVICE_KEY_CORRUPT, or an unrelated runtime error.
    enum class Local
    {
        none,
        mine,
        foreign,
        corrupt,
        odd
    };
    struct Case
    {
        const char* name;
        std::string service;
        Local local;
        std::optional<EnrollmentState> state;
        const char* code;
        // False where the service answer alone settles the outcome (malformed or legacy), so the
        // key store must not be touched at all.
        bool storeRead;
    };
    // Empty with a stored key is an error, and so is empty with an unreadable store. On a ready
    // service every local trouble becomes recoveryRequired instead. Extra or missing members, a
    // null bundle or an unknown state spelling are rejected before the store is read.
    const std::vector<Case> cases = {
        {"empty, no key", "{\"state\":\"empty\"}", Local::none, EnrollmentState::empty, "", true},
        {"empty with a second member",
         "{\"state\":\"empty\",\"x\":1}",
         Local::none,
         {},
         "INVALID_ENROLLMENT",
         false},
        {"empty but a key here",
         "{\"state\":\"empty\"}",
         Local::mine,
         {},
         "LOCAL_KEY_WITHOUT_ENROLLMENT",
         true},
        {"empty, corrupt key file", "{\"state\":\"empty\"}", Local::corrupt, {}, "DEVICE_KEY_CORRUPT", true},
        {"empty, store error", "{\"state\":\"empty\"}", Local::odd, {}, "DEVICE_KEY_UNAVAILABLE", true},
        {"legacy", "{\"state\":\"legacy\",\"anything\":[1]}", Local::corrupt, EnrollmentState::legacy, "",
         false},
        {"ready with this device's key", ready, Local::mine, EnrollmentState::ready, "", true},
        {"ready, no key here", ready, Local::none, EnrollmentState::recoveryRequired, "", true},
        {"ready, key of another enrollment", ready, Local::foreign, EnrollmentState::recoveryRequired, "",
         true},
        {"ready, corrupt key file", ready, Local::corrupt, EnrollmentState::recoveryRequired, "", true},
        {"ready, store error", ready, Local::odd, EnrollmentState::recoveryRequired, "", true},
        {"ready with a third member",
         ready.substr(0, ready.size() - 1) + ",\"x\":1}",
         Local::mine,
         {},
         "INVALID_ENROLLMENT",
         false},
        {"ready without bundle",
         "{\"state\":\"ready\",\"bundle\":null}",
         Local::mine,
         {},
         "INVALID_ENROLLMENT",
         false},
        {"ready, bundle of another business",
         "{\"state\":\"ready\",\"bundle\":" + otherBusiness.bundle().toJson() + "}",
         Local::mine,
         {},
         "INVALID_ENROLLMENT",
         false},
        {"unknown state", "{\"state\":\"READY\"}", Local::mine, {}, "INVALID_ENROLLMENT", false},
        {"no state", "{}", Local::mine, {}, "INVALID_ENROLLMENT", false},
    };
    // A fresh remote, store and enrollment per case keep the read and install counters at zero and
    // stop any unlocked key leaking between cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        remote = std::make_shared<FakeEnrollmentRemote>();
        remote->state = c.service;
        store = std::make_shared<FakeKeyStore>();
        if (c.local == Local::mine) {
            store->key = mine.dataKey();
        } else if (c.local == Local::foreign) {
            store->key = foreign.dataKey();
        }
        store->corrupt = c.local == Local::corrupt;
        if (c.local == Local::odd) {
            store->odd = "disk gone";
        }
        auto e = makeDeviceEnrollment(remote, store, tenant);
        std::optional<EnrollmentState> state;
        std::string code;
        try {
            state = runTask(e->inspect());
        } catch (...) {
            code = failureCode(std::current_exception());
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(state, c.state);
        EXPECT_EQ(store->reads > 0, c.storeRead);
        // A key is left unlocked exactly when the state is ready; recoveryRequired and every
        // failure leave none.
        EXPECT_EQ(e->unlockedKey().has_value(), c.state == EnrollmentState::ready);
        if (c.state == EnrollmentState::ready) {
            EXPECT_TRUE(e->unlockedKey()->sameAs(mine.dataKey()));
        }
        EXPECT_FALSE(e->busy());
        // Inspect only reads: no case writes the key store.
        EXPECT_EQ(store->installs, 0);
    }
}

TEST_F(DeviceEnrollmentTest, AKeyWhoseCheckDocumentIsWrongNeedsRecovery)
{
    // The device key opens the check envelope, but the document inside is not the key check.
    const EnrollmentDraft draft = EnrollmentDraft::create(VaultCipher(), tenant);
    // Sealed under the real check binding with the draft's own key, so it decrypts, and only its
    // contents can make it fail.
    const VaultEnvelope wrongCheck = VaultCipher().sealDocumentText(
        "{\"type\":\"korvila-key-check\",\"v\":2,\"tenant_id\":\"" + tenant + "\"}",
        EnrollmentBundle::checkBinding(tenant), draft.dataKey());
    // Keeps the draft's recovery part and swaps in the bad check, so the bundle is otherwise well
    // formed.
    remote->storeBundle(EnrollmentBundle(draft.bundle().recovery(), wrongCheck).toJson());
    // The device holds the right key, so recoveryRequired here comes from the check document
    // alone.
    store->key = draft.dataKey();
    EXPECT_EQ(runTask(enrollment->inspect()), EnrollmentState::recoveryRequired);
    EXPECT_FALSE(enrollment->unlockedKey());
    // Recovery verifies the same check and refuses.
    EXPECT_EQ(codeOf(enrollment->recover(QString::fromStdString(draft.ownerRecoveryCode()))),
              "INVALID_KEY_CHECK");
    EXPECT_EQ(store->installs, 0);
}

TEST_F(DeviceEnrollmentTest, PrepareAndConfirmEnrollTheServiceAndTheDevice)
{
    ASSERT_EQ(runTask(enrollment->inspect()), EnrollmentState::empty);
    // Prepare only builds a draft in memory; both the service call and the key install wait for
    // confirm.
    const auto draft = runTask(enrollment->prepare());
    ASSERT_TRUE(draft);
    EXPECT_EQ(remote->initializes, 0); // nothing sent or stored yet
    EXPECT_FALSE(store->key);
    const std::string code = draft->ownerRecoveryCode();
    // typedInGroups and the truncation in the mistyped-code test rely on this length.
    ASSERT_EQ(code.size(), 48u);

    // Confirm both initializes the service and installs the key, and the spaced, line-broken
    // typing must still match.
    runTask(enrollment->confirm(typedInGroups(code)));
    ASSERT_TRUE(enrollment->unlockedKey());
    EXPECT_TRUE(enrollment->unlockedKey()->sameAs(draft->dataKey()));
    // A successful confirm clears the draft, so it cannot be confirmed twice.
    EXPECT_FALSE(enrollment->draft());
    ASSERT_TRUE(store->key);
    EXPECT_TRUE(store->key->sameAs(draft->dataKey()));
    EXPECT_EQ(remote->initializes, 1);

    // The next visit finds this device ready.
    auto next = makeDeviceEnrollment(remote, store, tenant);
    EXPECT_EQ(runTask(next->inspect()), EnrollmentState::ready);
    EXPECT_TRUE(next->unlockedKey()->sameAs(draft->dataKey()));
}

TEST_F(DeviceEnrollmentTest, AMistypedCodeSendsNothingAndKeepsTheDraft)
{
    // Confirm before any prepare fails before any code parsing, since there is no draft to compare
    // against.
    EXPECT_EQ(codeOf(enrollment->confirm(QStringLiteral("KVL1.x"))), "ENROLLMENT_DRAFT_MISSING");
    const auto draft = runTask(enrollment->prepare());
    std::string code = draft->ownerRecoveryCode();
    std::string wrongChar = code;
    // A single changed character still parses as a code but must fail to authenticate.
    wrongChar[20] = wrongChar[20] == 'A' ? 'B' : 'A';
    std::string lastChar = code;
    lastChar.back() = lastChar.back() == 'A' ? 'Q' : 'A'; // unused trailing bits set or another byte
    struct Case
    {
        std::string typed;
        std::set<std::string> codes;
    };
    // Truncated and lowercase-prefix codes fail at parsing. The last-character change may fail at
    // either step, hence the set of accepted codes.
    const Case cases[] = {
        {wrongChar, {"AUTHENTICATION_FAILED"}},
        {lastChar, {"AUTHENTICATION_FAILED", "INVALID_RECOVERY_CODE"}},
        {code.substr(0, 47), {"INVALID_RECOVERY_CODE"}},
        {"kvl1." + code.substr(5), {"INVALID_RECOVERY_CODE"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_TRUE(c.codes.count(codeOf(enrollment->confirm(QString::fromStdString(c.typed)))));
        EXPECT_EQ(remote->initializes, 0);
        // After each failure the same draft object is kept, which lets the correct code succeed
        // afterwards.
        EXPECT_EQ(enrollment->draft(), draft);
        EXPECT_FALSE(enrollment->unlockedKey());
    }
    runTask(enrollment->confirm(QString::fromStdString(code)));
    EXPECT_TRUE(enrollment->unlockedKey());
}

TEST_F(DeviceEnrollmentTest, ConfirmRefusesWhatTheServiceOrTheDeviceAlreadyHolds)
{
    // The service answers with a bundle other than the one sent.
    const EnrollmentDraft other = EnrollmentDraft::create(VaultCipher(), tenant);
    // The fake stores what was sent but answers with `other`'s bundle, so confirm must compare the
    // answer with its own draft before installing.
    remote->initializeAnswer = "{\"state\":\"ready\",\"bundle\":" + other.bundle().toJson() + "}";
    auto draft = runTask(enrollment->prepare());
    EXPECT_EQ(codeOf(enrollment->confirm(QString::fromStdString(draft->ownerRecoveryCode()))),
              "ENROLLMENT_CHANGED");
    EXPECT_FALSE(store->key);
    EXPECT_EQ(store->installs, 0);
    EXPECT_FALSE(enrollment->unlockedKey());

    // Another device enrolled between prepare and confirm: the service refuses.
    remote = std::make_shared<FakeEnrollmentRemote>();
    enrollment = makeDeviceEnrollment(remote, store, tenant);
    draft = runTask(enrollment->prepare());
    // The service now holds a bundle, so the fake's initialize throws VAULT_ENROLLMENT_CONFLICT.
    // The draft survives the refusal.
    enrolledElsewhere();
    EXPECT_EQ(codeOf(enrollment->confirm(QString::fromStdString(draft->ownerRecoveryCode()))),
              "VAULT_ENROLLMENT_CONFLICT");
    EXPECT_TRUE(enrollment->draft());

    // Prepare refuses a service that is not empty and a device that already holds a key.
    EXPECT_EQ(codeOf(enrollment->prepare()), "ENROLLMENT_ALREADY_EXISTS");
    remote = std::make_shared<FakeEnrollmentRemote>();
    store->key = other.dataKey();
    enrollment = makeDeviceEnrollment(remote, store, tenant);
    // A clean service with a key already on the device is refused before any draft is made.
    EXPECT_EQ(codeOf(enrollment->prepare()), "LOCAL_KEY_WITHOUT_ENROLLMENT");
    EXPECT_FALSE(enrollment->draft());
}

TEST_F(DeviceEnrollmentTest, RecoverInstallsTheKeyWithRepair)
{
    const EnrollmentDraft enrolled = enrolledElsewhere();
    const std::string code = enrolled.ownerRecoveryCode();
    // A corrupt key file makes a ready service need recovery.
    store->corrupt = true;
    ASSERT_EQ(runTask(enrollment->inspect()), EnrollmentState::recoveryRequired);

    const EnrollmentDraft stranger = EnrollmentDraft::create(VaultCipher(), tenant);
    // Both wrong codes leave the corrupt file untouched.
    EXPECT_EQ(codeOf(enrollment->recover(QString::fromStdString(stranger.ownerRecoveryCode()))),
              "AUTHENTICATION_FAILED");
    EXPECT_EQ(codeOf(enrollment->recover(QStringLiteral("KVL1.too-short"))), "INVALID_RECOVERY_CODE");
    EXPECT_TRUE(store->corrupt);
    EXPECT_EQ(store->installs, 0);

    // In the fake, a corrupt file only gets replaced when install is called with repair set, so a
    // cleared flag shows recover asked for repair.
    runTask(enrollment->recover(typedInGroups(code)));
    EXPECT_TRUE(enrollment->unlockedKey()->sameAs(enrolled.dataKey()));
    EXPECT_FALSE(store->corrupt);
    EXPECT_TRUE(store->key->sameAs(enrolled.dataKey()));

    // Nothing to recover from on a service that is not ready.
    remote->state = "{\"state\":\"legacy\"}";
    auto legacy = makeDeviceEnrollment(remote, store, tenant);
    EXPECT_EQ(codeOf(legacy->recover(QString::fromStdString(code))), "INVALID_ENROLLMENT");
}

TEST_F(DeviceEnrollmentTest, LockAndBusyGuardEveryWait)
{
    Gate gate;
    remote->holdRead = &gate;
    // The task runs until it waits at the held read, so busy() is already true before it is
    // awaited.
    auto preparing = enrollment->prepare();
    EXPECT_TRUE(enrollment->busy());
    // A second operation while one waits is refused rather than queued.
    EXPECT_EQ(codeOf(enrollment->inspect()), "ENROLLMENT_BUSY");
    enrollment->lock();
    gate.open();
    // lock() before the read returns makes the resumed prepare fail instead of keeping a draft.
    EXPECT_EQ(codeOf(std::move(preparing)), "SESSION_CHANGED");
    EXPECT_FALSE(enrollment->draft());
    EXPECT_FALSE(enrollment->busy());
    for (auto code : {codeOf(enrollment->inspect()), codeOf(enrollment->prepare()),
                      codeOf(enrollment->confirm(QString())), codeOf(enrollment->recover(QString()))}) {
        EXPECT_EQ(code, "SESSION_CHANGED");
    }
    // Still one read, so none of the four refused calls after lock() reached the service.
    EXPECT_EQ(remote->reads, 1);

    // A lock while inspect waits leaves no unlocked key behind.
    const EnrollmentDraft enrolled = enrolledElsewhere();
    store->key = enrolled.dataKey();
    auto e = makeDeviceEnrollment(remote, store, tenant);
    Gate second;
    remote->holdRead = &second;
    auto inspecting = e->inspect();
    e->lock();
    second.open();
    EXPECT_EQ(codeOf(std::move(inspecting)), "SESSION_CHANGED");
    // Even with the matching key on the device, a lock during the wait leaves nothing unlocked.
    EXPECT_FALSE(e->unlockedKey());

    std::ostringstream printed;
    printed << *e;
    // Streaming the enrollment reveals no key or code.
    EXPECT_EQ(printed.str(), "DeviceEnrollment(<redacted>)");
}

} // namespace
