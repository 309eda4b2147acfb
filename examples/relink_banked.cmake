cmake_minimum_required(VERSION 3.20)
# SDCC 4.2 hands the linker -M for a banked link, which makes it refuse the
# banks as ROM overflow. Let sdcc write the link file, drop -M, link again.
file(REMOVE ${OUT}/${NAME}.ihx ${OUT}/${NAME}.lk)
execute_process(COMMAND ${SDCC} -mmcs51 --debug ${LINKFLAGS} -o ${NAME}.ihx ${RELS}
                WORKING_DIRECTORY ${OUT} OUTPUT_QUIET ERROR_QUIET)
if(NOT EXISTS ${OUT}/${NAME}.lk)
  message(FATAL_ERROR "sdcc did not write ${NAME}.lk")
endif()
file(STRINGS ${OUT}/${NAME}.lk lines)
list(FILTER lines EXCLUDE REGEX "^-M$")
list(JOIN lines "\n" text)
file(WRITE ${OUT}/${NAME}.lk "${text}\n")
execute_process(COMMAND ${SDLD} -nf ${NAME}.lk WORKING_DIRECTORY ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0 OR NOT EXISTS ${OUT}/${NAME}.ihx)
  message(FATAL_ERROR "sdld failed to link ${NAME}.ihx")
endif()
