// Stand-in for the host's clip lists. A list is only its 84-byte attribute
// record: action 2 reports it, action 1 replaces it. Every action is kept.
#include <string.h>

#include <array>
#include <vector>

#include "standin_controls.h"
#include "standin_report.h"
#include "z32clips.h"

namespace {

// The memcpy calls below move sizeof(ClipAttributes) bytes to and from a ClipAttributeRecord, so
// the two must stay the same size.
typedef std::array<int32_t, kClipRecordWords> ClipAttributes;

const HandleSequence kClipHandles = {0x2C11D5A3u, 0x4Eu};
// Recognisable words a fresh list reports, so that a test can tell what the
// module changed from what the host gave.
const int32_t kFreshAttributeBase = 0x0C11A000;

// A destroyed list keeps its slot with live set to false. Slots must never be erased or reordered,
// because a handle is resolved by its position in the vector.
struct ClipList {
  bool live;
  ClipAttributes attributes;
};

// For a successful read, record holds the attributes handed back; otherwise it holds what the
// caller passed in, or zeros if there was no record.
struct ClipAction {
  int32_t action;
  ClipAttributes record;
};

struct ClipsState {
  std::vector<ClipList> lists;  // one per handle ever issued, in order
  std::vector<ClipAction> actions;
  ClipAttributes initial;
  bool initialSet;
  StandinViolationLog violations = {"z32Clips", 0, {}};
};

ClipsState gClips;

// Fills the default on first use: word 0 is 0x0C11A000, word 5 is 0x0C11A005. A record set by
// clipstSetInitialRecord takes precedence until clipstReset clears the flag.
const ClipAttributes& InitialAttributes() {
  if (!gClips.initialSet) {
    for (int32_t i = 0; i < kClipRecordWords; ++i) gClips.initial[i] = kFreshAttributeBase + i;
    gClips.initialSet = true;
  }
  return gClips.initial;
}

// The live list a handle names; otherwise a violation and null.
ClipList* ClipListFind(int32_t handle, const char* call) {
  int64_t index =
      HandleSequenceIndex(&kClipHandles, static_cast<uint32_t>(handle), gClips.lists.size());
  // The negative index must be ruled out first, since the second test already indexes the vector.
  const char* problem = index < 0                   ? "handle was never issued"
                        : !gClips.lists[index].live ? "list was destroyed"
                                                    : nullptr;
  // The pointer leads into the vector, so it must not be kept across a z32CreateIIO, whose
  // push_back may move the lists.
  if (problem == nullptr) return &gClips.lists[index];
  ViolationLogAdd(&gClips.violations, "%s(0x%08X): %s", call, static_cast<uint32_t>(handle),
                  problem);
  return nullptr;
}

}  // namespace

extern "C" {

int32_t HOSTCALL z32CreateIIO(int32_t zero) {
  if (zero != 0) {
    ViolationLogAdd(&gClips.violations, "z32CreateIIO(%d): argument is not 0", zero);
  }
  // The list gets its own copy of the attributes. It is added before the handle is made, so size()
  // - 1 is its index: the first list takes item 0 of the sequence.
  gClips.lists.push_back({true, InitialAttributes()});
  return static_cast<int32_t>(HandleSequenceAt(&kClipHandles, gClips.lists.size() - 1));
}

int32_t HOSTCALL z32IIOAction(int32_t clipList, int32_t action, int32_t zero,
                              ClipAttributeRecord* record) {
  ClipAction kept = {action, {}};
  if (record != nullptr) memcpy(kept.record.data(), record, sizeof kept.record);
  // The handle is looked up even when other arguments are bad, so one call can log two violations.
  ClipList* list = ClipListFind(clipList, "z32IIOAction");
  // Tested in order, so just the first problem is reported.
  const char* problem = record == nullptr ? "no record"
                        : action != kClipApplyAttributes && action != kClipReadAttributes
                            ? "action is not 1 or 2"
                        : zero != 0 ? "3rd argument is not 0"
                                    : nullptr;
  if (problem != nullptr) {
    ViolationLogAdd(&gClips.violations, "z32IIOAction(0x%08X, %d): %s",
                    static_cast<uint32_t>(clipList), action, problem);
  }
  if (list != nullptr && problem == nullptr) {
    if (action == kClipReadAttributes) {
      memcpy(record, list->attributes.data(), sizeof list->attributes);
      // Replaces the buffer contents saved on entry, so that the kept action shows what the caller
      // received.
      kept.record = list->attributes;
    } else {
      list->attributes = kept.record;
    }
  }
  // Refused calls are kept too and count in clipstActionCount.
  gClips.actions.push_back(kept);
  return list != nullptr && problem == nullptr;
}

int32_t HOSTCALL z32DestroyIIO(int32_t clipList) {
  ClipList* list = ClipListFind(clipList, "z32DestroyIIO");
  if (list == nullptr) return 0;
  list->live = false;
  return 1;
}

// ---- test controls ----------------------------------------------------------

int32_t HOSTCALL clipstLiveLists(void) {
  int32_t live = 0;
  for (const ClipList& list : gClips.lists) live += list.live;
  return live;
}

int32_t HOSTCALL clipstActionCount(void) { return static_cast<int32_t>(gClips.actions.size()); }

int32_t HOSTCALL clipstAction(int32_t index, int32_t* action, ClipAttributeRecord* record) {
  if (index < 0 || static_cast<size_t>(index) >= gClips.actions.size()) return 0;
  if (action != nullptr) *action = gClips.actions[index].action;
  if (record != nullptr) {
    memcpy(record->words, gClips.actions[index].record.data(), sizeof(ClipAttributes));
  }
  return 1;
}

// Affects lists created from now on; existing lists keep the attributes they have.
void HOSTCALL clipstSetInitialRecord(const ClipAttributeRecord* record) {
  if (record == nullptr) return;
  memcpy(gClips.initial.data(), record->words, sizeof(ClipAttributes));
  gClips.initialSet = true;
}

int32_t HOSTCALL clipstViolations(void) { return gClips.violations.count; }

// The lists stay, live or not: emptying the vector would restart the sequence at item 0 and issue
// old handles again. clipstLiveLists therefore carries over a reset.
void HOSTCALL clipstReset(void) {
  gClips.actions.clear();
  gClips.initialSet = false;
  ViolationLogClear(&gClips.violations);
}

}  // extern "C"
