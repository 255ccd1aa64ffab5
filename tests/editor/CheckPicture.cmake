# Draws the README's editor picture again and fails if docs/editor.png is
# not what scripts/snapshot.sh would write now.
# Run as: cmake -DSNAPSHOT=tesvaro-snapshot -DPICTURE=docs/editor.png -DOUT=tmp.png [-DSCALE=2]
#        [-DPANEL=full] -P
if(NOT SCALE)
  set(SCALE 1)
endif()
if(NOT PANEL)
  set(PANEL vst2)
endif()
execute_process(
  COMMAND ${SNAPSHOT} --program "Drumloop mangler" --play 2.6 --scale ${SCALE} --panel ${PANEL}
          -o ${OUT}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "tesvaro-snapshot failed (${result})")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT} ${PICTURE}
                RESULT_VARIABLE differ)
file(REMOVE ${OUT})
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "${PICTURE} is stale: run bash scripts/snapshot.sh")
endif()
