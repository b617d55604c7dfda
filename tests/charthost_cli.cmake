# chart-host run as a user runs it: exit status, messages, files written.
set(CLI_CASE ${CMAKE_CURRENT_SOURCE_DIR}/cli_case.cmake)
set(CLI_DATA ${CMAKE_CURRENT_SOURCE_DIR}/data)
set(CLI_WORK ${CMAKE_CURRENT_BINARY_DIR}/cli)
set(CLI_EMULATOR "${CMAKE_CROSSCOMPILING_EMULATOR}")

# cli_test(name EXIT n [STDERR regex] [STDOUT regex] [STDIN file] [ARGS ...]
# [GOLDEN file]): runs chart-host in a fresh folder with ARGS and STDIN (else
# nothing) on standard input (@OUT@ is a file there, which must not exist
# afterwards unless GOLDEN names what it must hold).
function(cli_test name)
  cmake_parse_arguments(T "" "EXIT;STDERR;STDOUT;STDIN;GOLDEN" "ARGS" ${ARGN})
  string(REPLACE ";" "|" args "${T_ARGS}")
  add_test(NAME chart_host_${name}
           COMMAND ${CMAKE_COMMAND} "-DHOST=$<TARGET_FILE:chart-host>" "-DEMULATOR=${CLI_EMULATOR}"
                   "-DWORK=${CLI_WORK}/${name}" "-DARGS=${args}" "-DEXIT=${T_EXIT}"
                   "-DSTDERR=${T_STDERR}" "-DSTDOUT=${T_STDOUT}" "-DSTDIN=${T_STDIN}" "-DGOLDEN=${T_GOLDEN}"
                   -P ${CLI_CASE})
endfunction()

cli_test(small_file EXIT 0 ARGS --bars ${CLI_DATA}/small.csv --out @OUT@
         GOLDEN ${CLI_DATA}/small.expected.csv)
if(WIN32)
  # Windows' device names are written in place, as `> NUL` does: no
  # temporary file is renamed over them.
  cli_test(out_to_windows_devices EXIT 0 STDERR "wrote NUL .*wrote chart nul.svg"
           ARGS --bars ${CLI_DATA}/small.csv --out NUL --chart nul.svg)
endif()
# No output may overwrite chart-host or the host library it runs on.
cli_test(out_over_chart_host EXIT 2 STDERR "it would be overwritten"
         ARGS --bars ${CLI_DATA}/small.csv --out $<TARGET_FILE:chart-host>)
cli_test(trace_over_host_library EXIT 2 STDERR "it would be overwritten"
         ARGS --bars ${CLI_DATA}/small.csv --trace $<TARGET_FILE:SysFuncs>)
# Standard input as the bars, named <stdin> in messages; read once, and
# never by check, whose runs each read the bars.
cli_test(bars_from_stdin EXIT 0 STDIN ${CLI_DATA}/small.csv ARGS --bars - --out @OUT@
         GOLDEN ${CLI_DATA}/small.expected.csv)
cli_test(bars_from_stdin_bad_number EXIT 2 STDIN ${CLI_DATA}/bad_number.csv
         STDERR "<stdin>:3:13: expected a number in column 'Close', found '1o.5'" ARGS --bars -)
cli_test(stdin_read_twice EXIT 2 STDERR "standard input \\(-\\) can be read once"
         ARGS --bars - --data 1=-)
cli_test(check_from_stdin EXIT 2 STDERR "check reads its bars again in each of its runs"
         ARGS check --bars -)
cli_test(small_file_stream_from_2 EXIT 0 ARGS --bars ${CLI_DATA}/small.csv --out @OUT@
         --mode stream --from 2 GOLDEN ${CLI_DATA}/small.expected.csv)
cli_test(help EXIT 0 STDOUT "^usage: chart-host .*--version" ARGS --help)
cli_test(version EXIT 0 STDOUT "^chart-host ${PROJECT_VERSION}\n$" ARGS --version)
cli_test(bad_number EXIT 2 STDERR "bad_number.csv:3:13: expected a number in column 'Close', found '1o.5'"
         ARGS --bars ${CLI_DATA}/bad_number.csv --out @OUT@ --chart @OUT@.svg)
cli_test(short_row EXIT 2 STDERR "short_row.csv:4:14: expected 3 fields as in the header, found 2"
         ARGS --bars ${CLI_DATA}/short_row.csv --out @OUT@)
cli_test(no_volume EXIT 2 STDERR "no_volume.csv:1:1: header has no volume column; found 'Date', 'Close'; names accepted: "
         ARGS --bars ${CLI_DATA}/no_volume.csv --out @OUT@)
# A newest-first export: reversed, said so once, and --out and --from count
# bars oldest first.
set(SHAPES ${CLI_DATA}/shapes)
cli_test(newest_first EXIT 0 STDERR "daily_newest_first.csv: dates run newest first: bars reversed"
         ARGS --bars ${SHAPES}/daily_newest_first.csv --out @OUT@ GOLDEN ${SHAPES}/daily.expected.csv)
cli_test(newest_first_stream_from_3 EXIT 0
         ARGS --bars ${SHAPES}/daily_newest_first.csv --out @OUT@ --mode stream --from 3
         GOLDEN ${SHAPES}/daily.expected.csv)
cli_test(out_of_order EXIT 2 STDERR "out_of_order.csv:4:1: '2024-01-03' in column 'Date' is out of order"
         ARGS --bars ${SHAPES}/out_of_order.csv --out @OUT@ --chart @OUT@.svg)
cli_test(missing_skip EXIT 0 STDERR "missing_values.csv: skipped 6 bars with a missing value \\(first at line 3\\)"
         ARGS --bars ${SHAPES}/missing_values.csv --missing skip --out @OUT@ --chart @OUT@.svg)
cli_test(missing_error EXIT 2 STDERR "missing_values.csv:3:23: expected a number in column 'Close', found an empty field"
         ARGS --bars ${SHAPES}/missing_values.csv --out @OUT@)
cli_test(bad_missing EXIT 2 STDERR "--missing must be error or skip, not 'drop'"
         ARGS --bars ${SHAPES}/missing_values.csv --missing drop)
cli_test(missing_bars EXIT 2 STDERR "nothing.csv: cannot open the bars file"
         ARGS --bars ${CLI_WORK}/nothing.csv --out @OUT@)
cli_test(missing_plugin EXIT 2 STDERR "cannot load .*no-such-plugin"
         ARGS --plugin ${CLI_WORK}/no-such-plugin --bars ${CLI_DATA}/small.csv --out @OUT@)
cli_test(not_a_module EXIT 2 STDERR "cannot load .*small.csv: it is a text file, not a module; it begins .Date,Open,"
         ARGS --plugin ${CLI_DATA}/small.csv --bars ${CLI_DATA}/small.csv --out @OUT@)
# A module whose library is on no search path: the library named, not the loader's words.
cli_test(missing_library EXIT 2
         STDERR "cannot load .*needs_missing_library[^:]*: it needs (libtiny_missing.so|LIBTINY_MISSING.DLL), which is in none of: "
         ARGS --plugin $<TARGET_FILE:needs_missing_library> --bars ${CLI_DATA}/small.csv --out @OUT@)
cli_test(module_without_execute EXIT 2 STDERR "does not export Execute"
         ARGS --plugin $<TARGET_FILE:SysFuncs> --bars ${CLI_DATA}/small.csv --out @OUT@)
# A usage error is one line that points at --help, not the whole help.
cli_test(bad_option EXIT 2 STDERR "^chart-host: unknown option '--colour'; see chart-host --help\n$"
         ARGS --bars ${CLI_DATA}/small.csv --colour)
cli_test(bars_without_value EXIT 2 STDERR "^chart-host: option --bars needs a value; see chart-host --help\n$"
         ARGS --bars)
cli_test(bad_from EXIT 2 STDERR "--from needs a bar number"
         ARGS --bars ${CLI_DATA}/small.csv --from -3 --out @OUT@)
cli_test(check_faulty EXIT 1
         ARGS check --plugin $<TARGET_FILE:faulty_reads_next_bar> --bars ${CLI_DATA}/small.csv)
# The sample's plotted values, byte for byte as committed from the Linux
# build: every platform's build must write exactly this file.
cli_test(sample_byte_for_byte EXIT 0 ARGS --bars ${PROJECT_SOURCE_DIR}/data/sample.csv --out @OUT@
         GOLDEN ${PROJECT_SOURCE_DIR}/data/sample.obv.csv)
cli_test(stats EXIT 0 STDERR "bars: 5\nExecute calls: 2\nbars computed: 7\n.*series and plot stores: 80 bytes"
         ARGS --bars ${CLI_DATA}/small.csv --out @OUT@ --from 3 --stats
         GOLDEN ${CLI_DATA}/small.expected.csv)
# A live session's stores hold its room; K >= N brings all bars but bar 0.
cli_test(stats_live EXIT 0 STDERR "bars: 5\nExecute calls: 5\nbars computed: 5\n.*series and plot stores: 80 bytes \\(16.0 per bar\\)\nlive updates: 4, .*\nlive session room reserved: [0-9]+ bytes \\([0-9]+ in the bars, 64 in the series and plot stores\\); vectors reallocated during it: 0\n$"
         ARGS --bars ${CLI_DATA}/small.csv --out @OUT@ --mode live --live 5 --stats
         GOLDEN ${CLI_DATA}/small.expected.csv)
cli_test(stats_live_none EXIT 0 STDERR "Execute calls: 1\n.*\nlive updates: 0\nlive session room reserved: 0 bytes \\(0 in the bars, 0 in the series and plot stores\\)"
         ARGS --bars ${CLI_DATA}/small.csv --out @OUT@ --mode live --live 0 --stats
         GOLDEN ${CLI_DATA}/small.expected.csv)
# A plug-in that asks for more series than the record has slots: one
# warning, in a full run and in a live session alike, naming the limit, the
# first name refused and the bar; the refused series' plot (the largest
# double, no value) is written as not plotted, the OBV total as it is.
foreach(mode full live)
  cli_test(series_limit_${mode} EXIT 0
           STDERR "^chart-host: warning: the chart record's 32,768 series slots are all taken: series \"/s32767\" was refused at bar 0 \\(and 1 more by then\\); [^\n]* the 5 values plotted as 1.7976931348623157e308 \\(no value\\) are written as not plotted\n$"
           STDOUT "^bar,Date,OBV,Last close\n0,2024-01-02,0,\n1,2024-01-03,2500,\n2,2024-01-04,2500,\n3,2024-01-05,-500,\n4,2024-01-08,-423,\n$"
           ARGS --plugin $<TARGET_FILE:unusual_series_past_limit> --bars ${CLI_DATA}/small.csv --out - --mode ${mode})
endforeach()
cli_test(check_list EXIT 0 ARGS check --list)
cli_test(check_wrong_export EXIT 1
         ARGS check --plugin $<TARGET_FILE:faulty_cpp_export> --bars ${CLI_DATA}/small.csv)
cli_test(check_not_a_module EXIT 2 STDERR "small.csv: a text file, not a module"
         ARGS check --plugin ${CLI_DATA}/small.csv)
# An empty value is no value: an unset variable must not check the bundled
# module, nor write the values to standard output. Every option's case is in
# charthost_test.cpp (CommandLine).
cli_test(check_empty_plugin EXIT 2 STDERR "^chart-host: option --plugin has an empty value; see chart-host --help\n$"
         ARGS check --plugin=)
cli_test(empty_out EXIT 2 STDERR "option --out has an empty value" STDOUT "^$"
         ARGS --bars ${CLI_DATA}/small.csv --out=)
# check's children read the bars as check does: --missing skip too.
# Without --data the bundled index stands for every data source beyond 0, so
# a plug-in that reads data source 2 where 1 is absent passes as it is.
cli_test(check_bundled_index_for_every_source EXIT 0
         STDOUT "with data sources 1 to 8 from [^\n]*sample-index.csv\n.*all checks passed"
         ARGS check --plugin $<TARGET_FILE:unusual_falls_back_to_source_2>)
cli_test(check_missing_skip EXIT 0 STDOUT "all checks passed"
         ARGS check --bars ${SHAPES}/missing_values.csv --missing skip --include "^stream$")
# JSON on standard output alone, to be parsed; the table on standard error.
# With --jobs 1 the children run one at a time, to the same verdicts.
cli_test(check_json_to_stdout EXIT 0 STDOUT "^{\"schema_version\"" STDERR "all checks passed"
         ARGS check --bars ${CLI_DATA}/small.csv --include "^runs$" --json - --jobs 1)
# A --data file of years before the bars (every bar its last close) or after
# them (all absent): nothing would be checked against it.
cli_test(check_data_of_earlier_years EXIT 2
         STDERR "data source 1 has no bar from the first to the last bar of .*small.csv"
         ARGS check --bars ${CLI_DATA}/small.csv --data 1=${CLI_DATA}/small_2019.csv)
cli_test(check_data_of_later_years EXIT 2
         STDERR "data source 1 has no bar from the first to the last bar of .*small_2019.csv"
         ARGS check --bars ${CLI_DATA}/small_2019.csv --data 1=${CLI_DATA}/small.csv)
cli_test(check_no_such_module EXIT 2 STDERR "no-such-plugin.so: cannot open the module: no such file"
         ARGS check --plugin ${CLI_DATA}/no-such-plugin.so)
cli_test(check_bad_stall EXIT 2 STDERR "--stall needs a number of seconds above 0"
         ARGS check --stall 0)
cli_test(check_bad_jobs EXIT 2 STDERR "--jobs needs a whole number of children from 1 to 1024, not '0'"
         ARGS check --jobs 0)
cli_test(check_bad_regex EXIT 2 STDERR "--include '\\(' is no regular expression"
         ARGS check --include "(")
# A selection that leaves no row would run nothing and pass.
cli_test(check_no_row EXIT 2 STDERR "--include 'nomatch' leaves no row to check"
         ARGS check --include nomatch)
# A JSON report that cannot be written stops check before any schedule runs.
cli_test(check_json_unwritable EXIT 2 STDERR "no-such-folder"
         ARGS check --bars ${CLI_DATA}/small.csv --json @OUT@/no-such-folder/report.json)
# Several data sources: the relative-strength example over the sample and
# the bundled index writes the RS column (byte for byte on every platform)
# and a chart; files that cannot be aligned, and --data that leaves a gap,
# stop it with nothing written.
# A plug-in that reads the high and low of a file without them is told that
# the host answered the close there.
if(TARGET ChaikinMoneyFlow)
  cli_test(prices_the_file_lacks EXIT 0
           STDERR "close_only.csv: note: the plug-in read High and Low, which the file has no column for: the host answered with each bar's close"
           ARGS --bars ${CLI_DATA}/close_only.csv --plugin $<TARGET_FILE:ChaikinMoneyFlow> --out @OUT@)
endif()

if(TARGET RelativeStrength)
  cli_test(data_relative_strength EXIT 0 STDERR "wrote chart .*out.csv.svg"
           ARGS --bars ${PROJECT_SOURCE_DIR}/data/sample.csv
                --data 1=${PROJECT_SOURCE_DIR}/data/sample-index.csv
                --plugin $<TARGET_FILE:RelativeStrength> --out @OUT@ --chart @OUT@.svg
           GOLDEN ${CLI_DATA}/sample.rs.csv)
  cli_test(data_relative_strength_live EXIT 0 STDERR "35 secondary bars arrived for a bar already computed"
           ARGS --bars ${PROJECT_SOURCE_DIR}/data/sample.csv
                --data 1=${PROJECT_SOURCE_DIR}/data/sample-index.csv --mode live --live 35 --stats
                --plugin $<TARGET_FILE:RelativeStrength> --out @OUT@
           GOLDEN ${CLI_DATA}/sample.rs.csv)
  # Without the data source it reads: the failure says which --data to give.
  cli_test(data_source_not_given EXIT 1
           STDERR "data source 1, bar 0: no such data source.*give data source 1 with --data 1=FILE.csv"
           ARGS --bars ${PROJECT_SOURCE_DIR}/data/sample.csv --plugin $<TARGET_FILE:RelativeStrength>
                --out @OUT@)
endif()
cli_test(data_without_dates EXIT 2
         STDERR "no_date_column.csv:1:1: the header names no date or time column, so data source 1's bars cannot be aligned"
         ARGS --bars ${PROJECT_SOURCE_DIR}/data/sample.csv --data 1=${SHAPES}/no_date_column.csv
              --out @OUT@ --chart @OUT@.svg)
cli_test(data_gap EXIT 2 STDERR "--data 2 given without --data 1"
         ARGS --bars ${PROJECT_SOURCE_DIR}/data/sample.csv --data 2=${PROJECT_SOURCE_DIR}/data/sample-index.csv)
cli_test(check_reads_next_source_bar EXIT 1
         ARGS check --plugin $<TARGET_FILE:faulty_reads_next_source_bar> --include look-ahead)
