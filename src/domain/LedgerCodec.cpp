#include "domain/LedgerCodec.h"

#include "domain/IdIndex.h"
#include "domain/RuleViolation.h"
#include "domain/Text.h"

#include <array>

namespace korvila {

namespace {

using json::Value;
using json::Writer;

// Upper bound that integer() applies to every decoded number, so a value above it is refused even
// when it fits in int64.
constexpr std::int64_t maxInteger = 9'007'199'254'740'991; // 2^53 - 1
// Lower bound for the five stock counts of a movement, the only integers here that may be
// negative; integer() otherwise defaults to a minimum of 1.
constexpr std::int64_t minCount = -1'000'000'000;

// ---------------------------------------------------------------- writing

void writeInstant(Writer& w, Instant t)
{
    char buf[instantTextCapacity];
    // formatInstant's result is used as the view's length, so only the bytes it wrote into buf
    // become the string.
    w.string(std::string_view(buf, formatInstant(t, buf)));
}

// An absent instant is written as JSON null, which instant() reads back as none.
void writeOptionalInstant(Writer& w, const std::optional<Instant>& t)
{
    if (t)
        writeInstant(w, *t);
    else
        w.null();
}

void writeMovement(Writer& w, const CylinderMovement& m)
{
    // Keys follow movementKeys exactly, so object() on reading matches each one on its fast path.
    w.beginObject();
    w.key("id").string(m.id());
    w.key("at");
    writeInstant(w, m.at());
    w.key("kind").string(m.kind());
    w.key("reason").string(m.reason());
    w.key("ownFull").integer(m.ownFull());
    w.key("ownEmpty").integer(m.ownEmpty());
    w.key("customerFull").integer(m.customerFull());
    w.key("customerEmpty").integer(m.customerEmpty());
    w.key("assets").integer(m.assets());
    w.key("scheduleId").optionalString(m.scheduleId());
    w.key("claims").beginObject();
    // Claims become one object keyed by unit id, with true, false or null; readMovement turns null
    // back into none.
    for (const auto& [unitId, value] : m.claims()) {
        w.key(unitId);
        if (value)
            w.boolean(*value);
        else
            w.null();
    }
    w.endObject();
    w.endObject();
}

void writeUnit(Writer& w, const OrderUnit& u)
{
    // Keys follow unitKeys exactly; the first eighteen are also the schema 1 key set.
    w.beginObject();
    w.key("id").string(u.id());
    w.key("customerId").string(u.customerId());
    w.key("customerName").string(u.customerName());
    w.key("displayName").string(u.displayName());
    w.key("scheduleId").string(u.scheduleId());
    w.key("originalScheduleId").string(u.originalScheduleId());
    w.key("batchId").string(u.batchId());
    w.key("nik").optionalString(u.nik());
    w.key("paid").boolean(u.paid());
    w.key("deposited").boolean(u.deposited());
    w.key("pickedUp").boolean(u.pickedUp());
    w.key("cancelled").boolean(u.cancelled());
    w.key("carriedOut").boolean(u.carriedOut());
    w.key("originId").optionalString(u.originId());
    w.key("carriedToId").optionalString(u.carriedToId());
    w.key("revision").integer(u.revision());
    w.key("orderedAt");
    writeOptionalInstant(w, u.orderedAt());
    w.key("pickedUpAt");
    writeOptionalInstant(w, u.pickedUpAt());
    w.key("pickupAllocationScheduleId").optionalString(u.pickupAllocationScheduleId());
    w.key("transfers").beginArray();
    for (const auto& t : u.transfers()) {
        w.beginObject();
        w.key("from").string(t.from());
        w.key("to").string(t.to());
        w.key("at");
        writeInstant(w, t.at());
        // The kind is written by name; readUnit maps it back with transferKindFromName and refuses
        // an unknown name.
        w.key("kind").string(transferKindName(t.kind()));
        w.endObject();
    }
    w.endArray();
    w.endObject();
}

// ---------------------------------------------------------------- reading

[[noreturn]] void invalid()
{
    // Single exit for every fault of form or consistency; being noreturn, it can end a non-void
    // function such as the catch in fromDocument.
    throw RuleViolation(codes::INVALID_LEDGER_DOCUMENT);
}

// The members of an object whose keys are exactly `keys`, each once; a key whose bit is set in
// `optional` may be absent (its bit in the returned mask is then clear). One pass over the
// members: documents list the keys in the written order, so the expected key is tried first.
template <std::size_t N> struct Fields
{
    std::array<Value::Raw, N> values{};
    unsigned present = 0;
    // Wraps the stored raw value; for an optional key that was absent, callers test has(i) first,
    // as readSchedule does.
    Value operator[](std::size_t i) const { return Value(values[i]); }
    bool has(std::size_t i) const { return (present >> i) & 1u; }
};

template <std::size_t N>
Fields<N> object(const Value& v, const std::array<std::string_view, N>& keys, unsigned optional = 0)
{
    // The presence mask is one unsigned with one bit per key; the largest key list here has 20.
    static_assert(N <= 32);
    if (!v.isObject())
        invalid();
    Fields<N> f{};
    std::size_t ordinal = 0;
    for (json::Member m : v.members()) {
        // Fast path: the key after the last matched one is tried first, and only on a miss are all
        // keys scanned. Example with keys id, name, nik and members nik, id: nik misses keys[0]
        // and is found by the scan at 2; ordinal becomes 3, so id is also found by the scan.
        std::size_t i = ordinal < N && detail::sameText(keys[ordinal], m.key) ? ordinal : N;
        if (i == N)
            for (std::size_t k = 0; k < N; ++k)
                if (detail::sameText(keys[k], m.key)) {
                    i = k;
                    break;
                }
        // An unknown key (i == N) or a key seen twice refuses the whole document.
        if (i == N || f.has(i))
            invalid();
        f.values[i] = m.value.raw();
        f.present |= 1u << i;
        ordinal = i + 1;
    }
    // Every key whose bit is clear in `optional` must have been present.
    for (std::size_t k = 0; k < N; ++k)
        if (!f.has(k) && !((optional >> k) & 1u))
            invalid();
    return f;
}

// The typed getters of a value throw json::TypeError for any other type; fromDocument turns that
// into the document code, so each value's type is decoded once.
std::int64_t integer(const Value& v, std::int64_t min = 1)
{
    const std::int64_t n = v.asInt64(); // an integer written as such, within int64
    // min defaults to 1; the revision passes 0 and the stock counts pass minCount.
    if (n < min || n > maxInteger)
        invalid();
    return n;
}

// Returns the same value once it is known to be an array, so callers can chain size() or
// elements().
Value list(const Value& v)
{
    if (!v.isArray())
        invalid();
    return v;
}

std::string text(const Value& v)
{
    const std::string_view s = v.asString();
    // Blank text is refused, so every required text field is non-blank.
    if (isBlank(s))
        invalid();
    return std::string(s);
}

std::optional<std::string> optionalText(const Value& v)
{
    // Only null means none; a blank string is not read as none but refused by text().
    if (v.isNull())
        return std::nullopt;
    return text(v);
}

bool boolean(const Value& v)
{
    // A non-boolean throws json::TypeError, which fromDocument turns into the document code.
    return v.asBool();
}

std::optional<Instant> instant(const Value& v)
{
    if (v.isNull())
        return std::nullopt;
    // A non-string throws json::TypeError; a string that parseInstant rejects is invalid.
    auto t = parseInstant(v.asString());
    if (!t)
        invalid();
    return t;
}

Instant requiredInstant(const Value& v)
{
    // Same as instant(), but null is refused too.
    auto t = instant(v);
    if (!t)
        invalid();
    return *t;
}

Day date(const Value& v)
{
    auto d = parseDate(v.asString());
    if (!d)
        invalid();
    return *d;
}

constexpr std::array<std::string_view, 8> topKeysV4 = {
    "schema", "cylinders", "revision", "defaultQuota", "currentPeriod", "customers", "schedules", "units"};
constexpr std::array<std::string_view, 7> topKeys = {
    "schema", "revision", "defaultQuota", "currentPeriod", "customers", "schedules", "units"};
constexpr std::array<std::string_view, 3> customerKeys = {"id", "name", "nik"};
// deliverySourceIds is optional (bit 4 in readSchedule) because the writer omits an empty list.
constexpr std::array<std::string_view, 5> scheduleKeys = {"id", "date", "quota", "closed",
                                                          "deliverySourceIds"};
// Schedules of schemas 1 and 2 have no delivery-source key at all.
constexpr std::array<std::string_view, 4> scheduleKeysV1 = {"id", "date", "quota", "closed"};
// Indices 0 to 17 match unitKeysV1, so unitFields reads both layouts with the same indices.
constexpr std::array<std::string_view, 20> unitKeys = {"id",
                                                       "customerId",
                                                       "customerName",
                                                       "displayName",
                                                       "scheduleId",
                                                       "originalScheduleId",
                                                       "batchId",
                                                       "nik",
                                                       "paid",
                                                       "deposited",
                                                       "pickedUp",
                                                       "cancelled",
                                                       "carriedOut",
                                                       "originId",
                                                       "carriedToId",
                                                       "revision",
                                                       "orderedAt",
                                                       "pickedUpAt",
                                                       "pickupAllocationScheduleId",
                                                       "transfers"};
constexpr std::array<std::string_view, 18> unitKeysV1 = {
    "id",         "customerId", "customerName", "displayName", "scheduleId", "originalScheduleId",
    "batchId",    "nik",        "paid",         "deposited",   "pickedUp",   "cancelled",
    "carriedOut", "originId",   "carriedToId",  "revision",    "orderedAt",  "pickedUpAt"};
constexpr std::array<std::string_view, 4> transferKeys = {"from", "to", "at", "kind"};
constexpr std::array<std::string_view, 11> movementKeys = {
    "id",     "at",         "kind",  "reason", "ownFull", "ownEmpty", "customerFull", "customerEmpty",
    "assets", "scheduleId", "claims"};

CustomerPtr readCustomer(const Value& v)
{
    auto f = object(v, customerKeys);
    // All three keys are required; only nik may be null.
    return std::make_shared<const Customer>(text(f[0]), text(f[1]), optionalText(f[2]));
}

SchedulePtr readSchedule(const Value& v, std::int64_t schema)
{
    std::vector<std::string> sources;
    // Schemas 3 and 4 may carry sources; an absent or null list gives no sources. Repeats,
    // self-references and unknown ids are checked later in checkDeliverySources.
    if (schema >= 3) {
        auto f = object(v, scheduleKeys, 1u << 4);
        if (f.has(4) && !f[4].isNull())
            for (Value s : list(f[4]).elements())
                sources.push_back(text(s));
        // The quota must be at least 1.
        return std::make_shared<const Schedule>(text(f[0]), date(f[1]), integer(f[2]), boolean(f[3]),
                                                std::move(sources));
    }
    auto f = object(v, scheduleKeysV1);
    return std::make_shared<const Schedule>(text(f[0]), date(f[1]), integer(f[2]), boolean(f[3]));
}

// Decodes the eighteen members shared by every schema; readUnit adds the rest for schema 2 and
// later.
template <std::size_t N> OrderUnit::Fields unitFields(const Fields<N>& f)
{
    OrderUnit::Fields u;
    u.id = text(f[0]);
    u.customerId = text(f[1]);
    u.customerName = text(f[2]);
    u.displayName = text(f[3]);
    u.scheduleId = text(f[4]);
    u.originalScheduleId = text(f[5]);
    u.batchId = text(f[6]);
    u.nik = optionalText(f[7]);
    u.paid = boolean(f[8]);
    u.deposited = boolean(f[9]);
    u.pickedUp = boolean(f[10]);
    u.cancelled = boolean(f[11]);
    u.carriedOut = boolean(f[12]);
    u.originId = optionalText(f[13]);
    u.carriedToId = optionalText(f[14]);
    u.revision = integer(f[15]);
    u.orderedAt = instant(f[16]);
    u.pickedUpAt = instant(f[17]);
    return u;
}

UnitPtr readUnit(const Value& v, std::int64_t schema)
{
    // Schema 1 units have no allocation or transfers, so those fields keep their defaults from
    // OrderUnit::Fields.
    if (schema == 1)
        return std::make_shared<const OrderUnit>(unitFields(object(v, unitKeysV1)));
    auto f = object(v, unitKeys);
    OrderUnit::Fields u = unitFields(f);
    u.pickupAllocationScheduleId = optionalText(f[18]);
    // From schema 2 the transfers key is required and must be an array, even an empty one.
    for (Value t : list(f[19]).elements()) {
        auto g = object(t, transferKeys);
        std::string from = text(g[0]);
        std::string to = text(g[1]);
        const Instant at = requiredInstant(g[2]);
        if (!g[3].isString())
            invalid();
        auto kind = transferKindFromName(g[3].asString());
        if (!kind)
            invalid();
        u.transfers.emplace_back(std::move(from), std::move(to), at, *kind);
    }
    return std::make_shared<const OrderUnit>(std::move(u));
}

bool isMovementKind(std::string_view k)
{
    // The six kinds a movement may have; any other text is refused.
    return k == CylinderMovement::opening || k == CylinderMovement::deposit ||
           k == CylinderMovement::pickup || k == CylinderMovement::returned ||
           k == CylinderMovement::receipt || k == CylinderMovement::adjustment;
}

using IdSet = detail::IdIndex;

// The first position of each id; a repeated id leaves the size below the list's.
template <class T> IdSet idIndex(const std::vector<std::shared_ptr<const T>>& items)
{
    IdSet ids(items.size());
    for (std::size_t i = 0; i < items.size(); ++i)
        ids.emplace(items[i]->id(), i);
    return ids;
}

// Needs the unit and schedule indexes, so read calls it only after both are built and the units
// are checked.
MovementPtr readMovement(const Value& v, const IdSet& unitIds, const IdSet& scheduleIds)
{
    auto f = object(v, movementKeys);
    CylinderMovement::Fields m;
    m.id = text(f[0]);
    m.at = requiredInstant(f[1]);
    if (!f[2].isString() || !isMovementKind(f[2].asString()))
        invalid();
    m.kind = std::string(f[2].asString());
    m.reason = text(f[3]);
    m.ownFull = integer(f[4], minCount);
    m.ownEmpty = integer(f[5], minCount);
    m.customerFull = integer(f[6], minCount);
    m.customerEmpty = integer(f[7], minCount);
    m.assets = integer(f[8], minCount);
    m.scheduleId = optionalText(f[9]);
    // A movement's schedule, when given, must be a schedule of this document.
    if (m.scheduleId && !scheduleIds.contains(*m.scheduleId))
        invalid();
    if (!f[10].isObject())
        invalid();
    // Each claim key must be a known unit id; null keeps the claim with no value, and anything
    // else must be a boolean.
    for (json::Member c : f[10].members()) {
        if (!unitIds.contains(c.key))
            invalid();
        if (c.value.isNull())
            m.claims.emplace_back(std::string(c.key), std::nullopt);
        else
            m.claims.emplace_back(std::string(c.key), boolean(c.value));
    }
    // A claim map names each unit once.
    if (m.claims.size() <= 8) {
        // With at most eight claims, pairwise comparison takes at most 28 checks and needs no
        // index.
        for (std::size_t i = 0; i < m.claims.size(); ++i)
            for (std::size_t j = i + 1; j < m.claims.size(); ++j)
                if (m.claims[i].first == m.claims[j].first)
                    invalid();
    } else {
        // Larger maps use an index; emplace reports false for an id already seen.
        IdSet seen(m.claims.size());
        for (const auto& c : m.claims)
            if (!seen.emplace(c.first, 0).second)
                invalid();
    }
    return std::make_shared<const CylinderMovement>(std::move(m));
}

// Delivery sources must form an acyclic graph over known schedules, without repeats or
// self-references. Depth-first with an explicit stack: a hostile chain cannot exhaust the stack.
void checkDeliverySources(const std::vector<SchedulePtr>& schedules, const IdSet& scheduleIds)
{
    // Three-state depth-first marking: fresh is not yet visited, inProgress is on the current
    // path, and finished has all its sources explored.
    enum : unsigned char
    {
        fresh,
        inProgress,
        finished
    };
    std::vector<unsigned char> state(schedules.size(), fresh);
    struct Frame
    {
        std::size_t schedule;
        std::size_t nextSource;
    };
    std::vector<Frame> stack;
    // Reaching a schedule that is still inProgress means a cycle. Each list is checked once on
    // entry for repeats, self-references and unknown ids, so the walk below can look up every
    // source.
    auto enter = [&](std::size_t i) {
        if (state[i] == inProgress)
            invalid();
        state[i] = inProgress;
        const Schedule& s = *schedules[i];
        const auto& sources = s.deliverySourceIds();
        IdSet seen(sources.size());
        for (const auto& id : sources) {
            if (!seen.emplace(id, 0).second || id == s.id() || !scheduleIds.contains(id))
                invalid();
        }
        stack.push_back({i, 0});
    };
    for (std::size_t root = 0; root < schedules.size(); ++root) {
        if (state[root] != fresh)
            continue;
        enter(root);
        while (!stack.empty()) {
            Frame& top = stack.back();
            const auto& sources = schedules[top.schedule]->deliverySourceIds();
            // Once all of a schedule's sources are explored, it is finished and its frame is
            // popped.
            if (top.nextSource == sources.size()) {
                state[top.schedule] = finished;
                stack.pop_back();
                continue;
            }
            // The lookup cannot fail, because enter already checked that this id is known.
            const std::size_t next = *scheduleIds.find(sources[top.nextSource++]);
            // A finished schedule is skipped, so each is entered once. Example A→B, B→A: A and B
            // become inProgress, B's source A is still inProgress, and entering it again is
            // invalid.
            if (state[next] != finished)
                enter(next);
        }
    }
}

void checkUnit(const OrderUnit& u, const IdSet& customerIds, const IdSet& scheduleIds, const IdSet& unitIds)
{
    // A unit must name a known customer and known current and original schedules; origin and carry
    // targets must be known units.
    if (!customerIds.contains(u.customerId()) || !scheduleIds.contains(u.scheduleId()) ||
        !scheduleIds.contains(u.originalScheduleId()))
        invalid();
    if ((u.originId() && !unitIds.contains(*u.originId())) ||
        (u.carriedToId() && !unitIds.contains(*u.carriedToId())))
        invalid();
    // An allocation schedule is allowed only on a picked-up unit and must equal its current
    // schedule.
    if (u.pickupAllocationScheduleId() &&
        (!u.pickedUp() || *u.pickupAllocationScheduleId() != u.scheduleId()))
        invalid();
    // Pickup requires payment; a pickup time is allowed only on a picked-up unit, though a
    // picked-up unit may lack one.
    if ((u.pickedUp() && !u.paid()) || (!u.pickedUp() && u.pickedUpAt()))
        invalid();
    if (u.orderedAt() && u.pickedUpAt() && *u.pickedUpAt() < *u.orderedAt())
        invalid();
    // Transfers must form a chain: each starts where the previous ended, none goes earlier than
    // the previous one, and all fall between the order and pickup times when those are set.
    // Example: S1→S2, then S2→S3, is accepted; S1→S2, then S3→S1, is refused.
    const ScheduleTransfer* previous = nullptr;
    for (const auto& t : u.transfers()) {
        if (!scheduleIds.contains(t.from()) || !scheduleIds.contains(t.to()) || t.from() == t.to())
            invalid();
        if (previous && (t.from() != previous->to() || t.at() < previous->at()))
            invalid();
        if ((u.orderedAt() && t.at() < *u.orderedAt()) || (u.pickedUpAt() && t.at() > *u.pickedUpAt()))
            invalid();
        previous = &t;
    }
    // A unit not yet picked up must sit on the schedule its last transfer reached.
    if (!u.pickedUp() && previous && u.scheduleId() != previous->to())
        invalid();
    // A picked-up unit for which isCarry() holds must have an allocation schedule.
    if (u.isCarry() && u.pickedUp() && !u.pickupAllocationScheduleId())
        invalid();
}

} // namespace

LedgerPtr LedgerCodec::read(const Value& doc)
{
    if (!doc.isObject())
        invalid();
    // 1. The version decides every other key, so it is read first.
    const auto schemaValue = doc.find("schema");
    // A missing, non-integer or out-of-int64 schema gives the schema code, not the document code.
    if (!schemaValue || !schemaValue->isInteger() || schemaValue->isLargeUnsigned())
        throw RuleViolation(codes::UNSUPPORTED_LEDGER_SCHEMA);
    const std::int64_t schema = schemaValue->asInt64();
    if (schema < 1 || schema > 4)
        throw RuleViolation(codes::UNSUPPORTED_LEDGER_SCHEMA);

    // 2. Exactly the keys of the version.
    Value revision(Value::Raw{}), defaultQuota(Value::Raw{}), currentPeriod(Value::Raw{}),
        customersValue(Value::Raw{}), schedulesValue(Value::Raw{}), unitsValue(Value::Raw{});
    std::optional<Value> cylindersValue;
    if (schema == 4) {
        // In schema 4 every key after schema shifts by one, since cylinders takes index 1.
        auto f = object(doc, topKeysV4);
        cylindersValue = f[1];
        revision = f[2], defaultQuota = f[3], currentPeriod = f[4];
        customersValue = f[5], schedulesValue = f[6], unitsValue = f[7];
    } else {
        auto f = object(doc, topKeys);
        revision = f[1], defaultQuota = f[2], currentPeriod = f[3];
        customersValue = f[4], schedulesValue = f[5], unitsValue = f[6];
    }

    // 3. The current period.
    std::string period = text(currentPeriod);
    // The period must be non-blank text that isPeriodKey accepts.
    if (!isPeriodKey(period))
        invalid();

    // 4. The elements, in document order.
    std::vector<CustomerPtr> customers;
    // list() refuses a non-array before its size is used for the reservation.
    customers.reserve(list(customersValue).size());
    for (Value v : customersValue.elements())
        customers.push_back(readCustomer(v));
    std::vector<SchedulePtr> schedules;
    schedules.reserve(list(schedulesValue).size());
    for (Value v : schedulesValue.elements())
        schedules.push_back(readSchedule(v, schema));
    std::vector<UnitPtr> units;
    units.reserve(list(unitsValue).size());
    for (Value v : unitsValue.elements())
        units.push_back(readUnit(v, schema));

    // 5. Delivery sources.
    const IdSet scheduleIds = idIndex(schedules);
    // Runs before the distinct-id check below, as soon as the schedule index exists.
    checkDeliverySources(schedules, scheduleIds);

    // 6. Distinct ids per list.
    const IdSet customerIds = idIndex(customers);
    const IdSet unitIds = idIndex(units);
    // A repeated id leaves an index smaller than its list, as idIndex describes.
    if (customerIds.size() != customers.size() || scheduleIds.size() != schedules.size() ||
        unitIds.size() != units.size())
        invalid();

    // 7. Every unit is consistent with the lists and with itself.
    for (const auto& u : units)
        checkUnit(*u, customerIds, scheduleIds, unitIds);

    // 8. The stock journal; its own replay codes pass through.
    std::optional<CylinderInventory> inventory;
    // Movements are read last among the lists because their schedule and claim references are
    // checked against the indexes built above.
    if (cylindersValue) {
        std::vector<MovementPtr> movements;
        movements.reserve(list(*cylindersValue).size());
        for (Value v : cylindersValue->elements())
            movements.push_back(readMovement(v, unitIds, scheduleIds));
        inventory.emplace(movements);
    }

    // 9. The ledger itself (ids and quota are checked above, so construction has nothing left to refuse).
    const std::int64_t rev = integer(revision, 0);
    const std::int64_t quota = integer(defaultQuota, 1);
    // Designated initializers must follow the declaration order of Ledger::Init's members.
    return build({.currentPeriod = std::move(period),
                  .customers = std::move(customers),
                  .defaultQuota = quota,
                  .inventory = std::move(inventory),
                  .revision = rev,
                  .schedules = std::move(schedules),
                  .units = std::move(units)});
}

LedgerPtr LedgerCodec::build(Ledger::Init init)
{
    // The Checked tag passes lists that read has already checked into the Ledger constructor.
    return std::shared_ptr<const Ledger>(new Ledger(std::move(init), Ledger::Checked{}));
}

void LedgerCodec::toDocument(const Ledger& ledger, json::Writer& w)
{
    // True as soon as any schedule has a delivery source; that alone requires schema 3.
    bool sources = false;
    for (const auto& s : ledger.schedules())
        sources = sources || !s->deliverySourceIds().empty();
    const auto& inventory = ledger.inventory();
    w.beginObject();
    // With an inventory the schema is 4 whatever the sources; without one it is 3 if any schedule
    // has sources and 2 otherwise. Schema 1 is never written.
    w.key("schema").integer(inventory ? 4 : sources ? 3 : 2);
    if (inventory) {
        w.key("cylinders").beginArray();
        for (const auto& m : inventory->movements())
            writeMovement(w, *m);
        w.endArray();
    }
    w.key("revision").integer(ledger.revision());
    w.key("defaultQuota").integer(ledger.defaultQuota());
    w.key("currentPeriod").string(ledger.currentPeriod());
    w.key("customers").beginArray();
    for (const auto& c : ledger.customers()) {
        w.beginObject();
        w.key("id").string(c->id());
        w.key("name").string(c->name());
        w.key("nik").optionalString(c->nik());
        w.endObject();
    }
    w.endArray();
    w.key("schedules").beginArray();
    for (const auto& s : ledger.schedules()) {
        w.beginObject();
        w.key("id").string(s->id());
        w.key("date").string(formatDate(s->date()));
        w.key("quota").integer(s->quota());
        w.key("closed").boolean(s->closed());
        // An empty source list is left out, which the reader's optional bit for that key allows.
        if (!s->deliverySourceIds().empty()) {
            w.key("deliverySourceIds").beginArray();
            for (const auto& id : s->deliverySourceIds())
                w.string(id);
            w.endArray();
        }
        w.endObject();
    }
    w.endArray();
    w.key("units").beginArray();
    for (const auto& u : ledger.units())
        writeUnit(w, *u);
    w.endArray();
    w.endObject();
}

std::string LedgerCodec::toDocument(const Ledger& ledger)
{
    Writer w(Writer::Style::compact);
    const std::size_t movements = ledger.inventory() ? ledger.inventory()->size() : 0;
    // Initial capacity is estimated from the list lengths so the text can grow with few
    // reallocations.
    w.reserve(512 + ledger.customers().size() * 96 + ledger.schedules().size() * 96 +
              ledger.units().size() * 640 + movements * 320);
    toDocument(ledger, w);
    return w.take();
}

LedgerPtr LedgerCodec::fromDocument(const json::Value& document)
{
    // Only json::TypeError is mapped here; every RuleViolation, including the inventory's own
    // codes, passes through unchanged.
    try {
        return read(document);
    } catch (const json::TypeError&) {
        invalid();
    }
}

LedgerPtr LedgerCodec::fromDocument(std::string_view text)
{
    // Oversized text is refused before any parsing.
    if (text.size() > maxDocumentBytes)
        invalid();
    // The document is held in an optional so it can be built inside the try and still outlive it;
    // root() is used after the try.
    std::optional<json::Document> doc;
    try {
        doc.emplace(json::Document::parse(text, json::Limits{maxDocumentBytes, maxDepth}));
    } catch (const json::ParseError&) {
        invalid();
    }
    return fromDocument(doc->root());
}

} // namespace korvila
