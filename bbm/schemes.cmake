list(REMOVE_ITEM LM_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_None.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Qualcomm.cpp)

list(APPEND LM_SCHEME_SOURCES
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_None.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_TechsonicTable.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_MODE4.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_MODE5.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_PalmOne.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Qualcomm.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_DPS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_ReadBack.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_HCC_EFFS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_MTK6516.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_With_ReedSolomonECC.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_BBT.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_Avaya.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/skip/BBMgr_Skip_SNS.cpp)

set(LM_SCHEME_REGISTRATIONS 0)
foreach(bbm_src IN LISTS LM_CORE_SOURCES LM_SCHEME_SOURCES)
  file(STRINGS ${bbm_src} bbm_reg_lines REGEX "^BB_SCHEME_REGISTER\\(")
  list(LENGTH bbm_reg_lines bbm_reg_count)
  math(EXPR LM_SCHEME_REGISTRATIONS "${LM_SCHEME_REGISTRATIONS} + ${bbm_reg_count}")
endforeach()
if(LM_SCHEME_REGISTRATIONS GREATER 256)
  message(FATAL_ERROR "${LM_SCHEME_REGISTRATIONS} bad-block schemes are registered; the registry holds 256")
endif()
