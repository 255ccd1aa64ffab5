# Writes a VST3 bundle's Contents/Resources/moduleinfo.json, which lets hosts
# list the module without loading it. The values come from the same lines the
# factory is compiled from, so the two cannot drift apart.
# cmake -DCLASS_INFO=vst3/Vst3ClassInfo.h -DINTERFACES=vst3/Vst3Interfaces.h
#       -DVERSION=1.2.3 -DOUTPUT=.../moduleinfo.json -P GenerateModuleInfo.cmake
foreach(var CLASS_INFO INTERFACES VERSION OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "GenerateModuleInfo: ${var} is not set")
  endif()
endforeach()

file(READ ${CLASS_INFO} class_info)
file(READ ${INTERFACES} interfaces)

function(json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# A `kName = "..."` literal of the given source, as a JSON string.
function(literal source name out)
  if(NOT source MATCHES "${name} = \"([^\"]*)\";")
    message(FATAL_ERROR "GenerateModuleInfo: no literal ${name}")
  endif()
  json_string("${CMAKE_MATCH_1}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(hex "0x([0-9A-Fa-f]+)")
if(NOT class_info MATCHES "kClassIdWords\\[4\\] = {${hex}, ${hex}, ${hex}, ${hex}}")
  message(FATAL_ERROR "GenerateModuleInfo: no kClassIdWords")
endif()
# The id as hosts print it: the four words in order, each as eight digits.
set(cid "")
foreach(i 1 2 3 4)
  string(LENGTH "${CMAKE_MATCH_${i}}" digits)
  if(NOT digits EQUAL 8)
    message(FATAL_ERROR "GenerateModuleInfo: word ${i} of the class id is not eight digits")
  endif()
  string(APPEND cid "${CMAKE_MATCH_${i}}")
endforeach()
string(TOUPPER "${cid}" cid)

literal("${class_info}" kVendor vendor)
literal("${class_info}" kUrl url)
literal("${class_info}" kEmail email)
literal("${class_info}" kName name)
literal("${class_info}" kSdkVersion sdk_version)
literal("${interfaces}" kVstAudioEffectClass category)
json_string("${VERSION}" version)

if(NOT class_info MATCHES "kSubCategories = \"([^\"]*)\";")
  message(FATAL_ERROR "GenerateModuleInfo: no literal kSubCategories")
endif()
# "Fx|Delay" in the factory is a list here.
string(REPLACE "|" ";" sub_list "${CMAKE_MATCH_1}")
set(sub_categories "")
foreach(sub IN LISTS sub_list)
  json_string("${sub}" text)
  if(sub_categories)
    string(APPEND sub_categories ", ")
  endif()
  string(APPEND sub_categories "${text}")
endforeach()

# Flags, cardinality and class flags are those the factory reports:
# Unicode, many instances, none.
file(WRITE ${OUTPUT} "{
  \"Name\": ${name},
  \"Version\": ${version},
  \"Factory Info\": {
    \"Vendor\": ${vendor},
    \"URL\": ${url},
    \"E-Mail\": ${email},
    \"Flags\": {
      \"Unicode\": true,
      \"Classes Discardable\": false,
      \"Component Non Discardable\": false
    }
  },
  \"Compatibility\": [],
  \"Classes\": [
    {
      \"CID\": \"${cid}\",
      \"Category\": ${category},
      \"Name\": ${name},
      \"Vendor\": ${vendor},
      \"Version\": ${version},
      \"SDKVersion\": ${sdk_version},
      \"Sub Categories\": [${sub_categories}],
      \"Class Flags\": 0,
      \"Cardinality\": 2147483647,
      \"Snapshots\": []
    }
  ]
}
")
