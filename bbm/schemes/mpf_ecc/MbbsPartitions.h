// The block-group partition schemes' common part: up to 16 partitions from
// the optional "ALG_MBBS: Partition %d Start/Length/Size" chain (0-based
// index; Length read only after Start, Size only after Length; all three or
// the partition is not in use), the "size too small" and "overlap" checks,
// the selection of the data blocks, and the rules a block group maps by:
//  - in place: every good block keeps its own number, in runs that must each
//    hold a good block;
//  - skip: the QMP-16 walk, bounded to the partition.
// On top of the settings' own checks a partition must end inside the device
// and the used partitions must come first, in block order, from partition 0.
// Every failure line is "Not enough blocks in partition %d on SKT %d \n",
// and the host's answer 0 to any of them fails the job.
#pragma once
#include "bbm/schemes/mpf_ecc/QmpPlain.h"

class BBMgr_MbbsBase : public BBMgr_QmpPlain {
 public:
  using BBMgr_QmpPlain::BBMgr_QmpPlain;
  ~BBMgr_MbbsBase() override;

  // StdNand blank-checks a block only on the sockets that get its data.
  int BBMDisturbBlankCheck() override { return 1; }
  // The base acceptance check, then the socket tables and MapSocket for each
  // socket. Non-zero when the job must fail.
  int BadBlocksReadNotify() override;
  // A block without a place on the socket, in a group whose layout leaves
  // a bad block's data off (GroupDropWhy of its partition).
  const char* SocketDropRuleGet(uint32_t block, int dut) override;

 protected:
  // The partitions from the settings, checked; `debug` adds one debug-port
  // line per partition.
  void ReadMbbsPartitions(bool debug);
  // "ALG_MBBS: BBS %d partition": the last partition index of block group j.
  uint32_t ReadBbs(uint32_t j);
  // Bad tables for every socket (host memory); call in Initialize.
  void BadTablesAllocate();
  // The socket's maps after its table is built; 1 when the job must fail.
  virtual int MapSocket(int dut) = 0;
  // Why partition i's bad blocks keep their data off the socket; null
  // where the group skips them (a block left over there fails the socket).
  virtual const char* GroupDropWhy(uint32_t /*i*/) const { return nullptr; }
  static constexpr const char* kInPlaceWhy = "bad block in an in-place partition";
  // Maps partitions first .. last (in use ones) in place, runs of `run`
  // blocks from each start (0: the whole partition is one run). A partition
  // without a good block in some run fails the socket and ends the group
  // there. The last run may reach past the partition's end, never past the
  // device. 1 when the host answered 0.
  int MapGroupInPlace(int dut, uint32_t first, uint32_t last, uint32_t run);
  // Partitions first .. 15 in use, each skipping its bad blocks inside
  // itself (the shortage reported). 1 when the host answered 0.
  int MapGroupSkip(int dut, uint32_t first);
  // The shortage line of partition i and its report; 1 when the host
  // answered 0.
  int PartitionFail(int dut, uint32_t i);
  bool Good(int dut, uint64_t block) const { return block < m_dev_blocks && !m_bad_tab[dut][block]; }
  // 553 "<setting>: <why>" for partition i's Size setting.
  const char* SizeName(uint32_t i);

  uint8_t* m_bad_tab[kDuts] = {nullptr, nullptr, nullptr, nullptr};  // 1 = listed bad

 private:
  char m_size_name[48] = {};
};
