list(REMOVE_ITEM LM_CORE_SOURCES
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_None.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Qualcomm.cpp)

list(APPEND LM_SCHEME_SOURCES
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_None.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Skip.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/GbbmFrame.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/Gbbm22Frame.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/RbaCodes.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/RbaFrame.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/BBMgr_FS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/BBMgr_GBBM2.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/BBMgr_GBBM2_UPCB.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/BBMgr_SamMS.cpp
  ${CMAKE_SOURCE_DIR}/bbm/BBMgr_Qualcomm.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/BBMgr_GBBM22_SMDImageFormat.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/gbbm/BBMgr_GBBM22_AMAX.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/BBMgr_GBBM2_PIA_RFS121.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/BBMgr_ADI_XSR.cpp
  ${CMAKE_SOURCE_DIR}/bbm/schemes/rba/BBMgr_Samsung_GBBM2_XSR.cpp)

set(LM_SCHEME_REGISTRATIONS 0)
foreach(bbm_src IN LISTS LM_CORE_SOURCES LM_SCHEME_SOURCES)
  file(STRINGS ${bbm_src} bbm_reg_lines REGEX "^BB_SCHEME_REGISTER\\(")
  list(LENGTH bbm_reg_lines bbm_reg_count)
  math(EXPR LM_SCHEME_REGISTRATIONS "${LM_SCHEME_REGISTRATIONS} + ${bbm_reg_count}")
endforeach()
if(LM_SCHEME_REGISTRATIONS GREATER 256)
  message(FATAL_ERROR "${LM_SCHEME_REGISTRATIONS} bad-block schemes are registered; the registry holds 256")
endif()
