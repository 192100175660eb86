list(REMOVE_ITEM LM_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_None.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Qualcomm.cpp)

# Shared helper files first, then the scheme files in registry order.
list(APPEND LM_SCHEME_SOURCES
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/GbbmFrame.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_PartitionBase.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf_ecc/UbiBch.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf_ecc/UbiEcPage.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf_ecc/UbiHeaderFrame.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/FlashFxBmp.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/FlashFxHeader.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/Monahans_BCH.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_TechsonicTable.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/SkipFamily.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_None.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_MODE4.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_MODE5.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/BBMgr_GBBM2.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/BBMgr_GBBM2_UPCB.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_PalmOne.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_BBMark.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_1000_Logical_Block_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_2_1000_LogBlock_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_Skip_Partition.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Qualcomm.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_QualcommMPF.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_QualcommEFS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_Inventec.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_DPS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_PalmMP.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_RGB.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_GenericMPF.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_X-Loader_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_QualcommMPF_21.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_MLC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_PrivateArea.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_Datalight_v3.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_Marvell.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_PAN_No_Map.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_NFC_ECC_Multiple_Parition.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Thales_Nav_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Qualcomm6280EFS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_MLC2.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_MLC4.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_MLC5.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_ReadBack.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_Datalight_v3_MVECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Magellan_Nav_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_QualcommSkipEFS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_InfinionMPF.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_SkipMPF_MLC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_MLC3.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_MixedStyleMPF.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_HCC_EFFS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_EMP_SDKR2A.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_Atmel_Largepage.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_HarmanMPF.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_Monahans_ECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_Datalight_v33.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_Datalight_v33_BCM5892.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Block0Only.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_Datalight_v41.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_Datalight_v41_OMAP.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_Skip_Partition_V21.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_Skip_MPF_OMAP.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_QMP_spBBM.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_NC_L300_04.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_HarmanMPF_V2.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_MTK6516.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_With_ReedSolomonECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_PantechH9_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_BBT.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_BCH24EC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_with_Check_image_ECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf_ecc/BBMgr_HUMAX_UBI.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/BBMgr_Samsung_GBBM2_XSR.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/platform/BBMgr_Datalight_FlashFX_Tera.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_QMP_21_Enhance.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_Avaya.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_3ByteECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_MarvellMPF.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_SKIP_OMAP4FX7500.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_HarmanMPF_V3.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_HumaxHDRMPF.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf_ecc/BBMgr_UBIFS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_HarmanMPF_V21.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_Visteon.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_None_IgnoreBB.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_Visteon_UBI.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_SNS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_MTK8636.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf_ecc/BBMgr_H4XX_UBIFS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_HarmanMPF_V4.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_QMP_PartialOOB.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_Skip_With_3ByteSAMECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_HarmanMPF_V41.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_MP_with_MX6BCH_ECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_QMP_v21_En_with_BB_Limitation.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf_ecc/BBMgr_IP8850E_MICRON_UBI.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_BB_with_ECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/mpf/BBMgr_QualcommMultiFormat_21.cpp
)

set(LM_SCHEME_REGISTRATIONS 0)
foreach(bbm_src IN LISTS LM_CORE_SOURCES LM_SCHEME_SOURCES)
  file(STRINGS ${bbm_src} bbm_reg_lines REGEX "^BB_SCHEME_REGISTER\\(")
  list(LENGTH bbm_reg_lines bbm_reg_count)
  math(EXPR LM_SCHEME_REGISTRATIONS "${LM_SCHEME_REGISTRATIONS} + ${bbm_reg_count}")
endforeach()
if(LM_SCHEME_REGISTRATIONS GREATER 256)
  message(FATAL_ERROR "${LM_SCHEME_REGISTRATIONS} bad-block schemes are registered; the registry holds 256")
endif()
