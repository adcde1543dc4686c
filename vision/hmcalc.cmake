# Vision-assisted socket alignment: HmCalc and its worker Kip (needs the PLC layer).
target_sources(brevix_vision PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/hmcalc.h ${CMAKE_CURRENT_LIST_DIR}/hmcalc.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kip.h ${CMAKE_CURRENT_LIST_DIR}/kip.cpp)
target_link_libraries(brevix_vision PUBLIC brevix_plc)
