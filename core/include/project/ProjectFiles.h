/*
 * Fixes the on-disk names and project-file words that the project code shares, as compile-time
 * character arrays with no code of their own. Path constants are bare names: a caller joins them
 * to the project directory or to its type subdirectory. The later groups serve text instead of
 * paths, first the separators of the read-file syntax, then the element, key and value words of
 * the project file. Being inline, each constant is one object across all translation units, but
 * comparing two of them with == compares addresses, so text needs strcmp or std::string. Changing
 * a value changes what existing projects are searched for, and everything that includes the header
 * must be rebuilt together.
 */
#pragma once
// Names of a project's directories and files, and the vocabulary of the project file.
// A project directory holds the marker file, the "sff" link directory and one type
// subdirectory ("mapping" or "assembly"); every other file lies in the type subdirectory.

// --- directories ---
inline constexpr char sffSubdirectory[] = "sff";
// Recognition of a project accepts exactly one complete type subdirectory, so a directory in which
// both "mapping" and "assembly" are complete is not taken as a project.
inline constexpr char mapSubdirectory[] = "mapping";
inline constexpr char asmSubdirectory[] = "assembly";

// --- project directory ---
inline constexpr char suiteXMLBasename[] = "JovProject.xml";  ///< marker; created empty
// Same text as suiteXMLBasename but a separate literal, so the two have to change together.
// checkProjectDirectory looks for a regular file of this name and returns null without it.
inline constexpr char PROJECT_FILE_JOV[] = "JovProject.xml";

// --- type subdirectory: project control ---
inline constexpr char mapProjectXMLBasename[] = "JovMappingProject.xml";
// The marker file is created empty and has the same name for both types, so the type of a project
// shows in its subdirectory and in this name, not in the marker.
inline constexpr char asmProjectXMLBasename[] = "JovAssemblyProject.xml";
// The name is an agreement between processes: programs that used different names here would not
// exclude each other. ProjectCommand::writeProject releases the project lock only after the
// project file is written.
inline constexpr char lockBasename[] = ".ProjectLock";
// A different name from the project lock, so holding one of the two files does not imply holding
// the other.
inline constexpr char runLockBasename[] = ".RunLock";
inline constexpr char stopFlagBasename[] = ".VelHalt";
inline constexpr char auditLogBasename[] = ".AuditLog";
inline constexpr char progressBasename[] = "JovVelmorProgress.txt";
inline constexpr char metricsBasename[] = "JovVelmorMetrics.txt";

// --- type subdirectory: hidden state files ---
inline constexpr char scmBasename[] = ".SeqCacheMetadata";
// One word apart from scmBasename, as the two constants are one letter apart. Both decay to const
// char*, so a swap compiles without complaint and opens the wrong state file.
inline constexpr char sfmBasename[] = ".SeqFileMetadata";
inline constexpr char cmmBasename[] = ".ChordMatrixMetadata";
inline constexpr char pairMetadataBasename[] = ".PairMetadata";
inline constexpr char statsBasename[] = ".StatsMetadata";
inline constexpr char geneDepthMetadataBasename[] = ".GeneDepthMetadata";
inline constexpr char repeatRegionMetadataBasename[] = ".RepeatRegionMetadata";
inline constexpr char chimericMetadataBasename[] = ".ChimericMetadata";
inline constexpr char chimericWeightingBasename[] = ".ChimericWeighting";
inline constexpr char seedTableMetadataBasename[] = ".SeedTable";
inline constexpr char guiMetadataBasename[] = ".GuiMetadata";
// The letter after the dot is lower case, unlike the other names in this group; on a
// case-sensitive file system ".MultiplexingMetadata" would be another file.
inline constexpr char multiplexingMetadataBasename[] = ".multiplexingMetadata";
inline constexpr char bamAssyTmpBasename[] = ".TempBamAssyMetadata";
inline constexpr char stateJournalBasename[] = ".StateJournal";        ///< a state commit under way
inline constexpr char appendedLengthsBasename[] = ".AppendedLengths";  ///< appended outputs at the checkpoint

// --- type subdirectory: contigs, alignments and read reports ---
inline constexpr char allContigsFNABasename[] = "JovAllContigs.fna";
// Shares its stem with the .fna name and differs only in the extension. The two are independent
// literals, so renaming one leaves the other behind.
inline constexpr char allContigsQualBasename[] = "JovAllContigs.qual";
inline constexpr char largeContigsFNABasename[] = "JovLargeContigs.fna";
inline constexpr char largeContigsQualBasename[] = "JovLargeContigs.qual";
inline constexpr char contigsBasename[] = "JovContigs.ace";
inline constexpr char bamBasename[] = "JovContigs.bam";
inline constexpr char alignmentInfoBasename[] = "JovAlignmentInfo.tsv";
inline constexpr char pairAlignBasename[] = "JovPairAlign.txt";
inline constexpr char tagPairAlignBasename[] = "JovTagPairAlign.txt";
inline constexpr char pslBasename[] = "JovPsl.txt";
// This name and the next two lack the "Jov" prefix, so a pattern such as "Jov*" does not pick them
// up.
inline constexpr char splitBasename[] = "SplitAlign.txt";
inline constexpr char intersectBasename[] = "IntersectAlign.txt";
inline constexpr char hitBasename[] = "HitLog.txt";
inline constexpr char readStatusBasename[] = "JovReadStatus.txt";
inline constexpr char singletonsSeqBasename[] = "JovSingletonReads.fna";
inline constexpr char unmappedSeqBasename[] = "JovUnmappedReads.fna";
inline constexpr char singletonsQSBasename[] = "JovSingletonReads.qual";
inline constexpr char unmappedQSBasename[] = "JovUnmappedReads.qual";
inline constexpr char mappingQCBasename[] = "JovMappingQC.xls";
inline constexpr char refStatusBasename[] = "JovRefStatus.txt";
inline constexpr char geneStatusBasename[] = "JovGeneStatus.txt";
inline constexpr char pairDistributionBasename[] = "JovPairDistribution.txt";
// Pair status file.
inline constexpr char pairStatusBasename[] = "JovPairStatus.txt";

// --- type subdirectory: variant reports and their hidden companions ---
inline constexpr char hcDiffsBasename[] = "JovHCDiffs.txt";
inline constexpr char allDiffsBasename[] = "JovAllDiffs.txt";
// Written with "Diff", not "Diffs": a pattern "JovHCDiffs*" finds the report but not this log.
inline constexpr char hcDiffLogBasename[] = "JovHCDiff.log";
inline constexpr char hcStructVarsBasename[] = "JovHCStructVars.txt";
inline constexpr char allStructVarsBasename[] = "JovAllStructVars.txt";
inline constexpr char hcStructRearrangementsBasename[] = "JovHCStructRearrangements.txt";
inline constexpr char allStructRearrangementsBasename[] = "JovAllStructRearrangements.txt";
// A hidden companion takes the report's stem without "Jov" and its extension: "JovHCDiffs.txt"
// goes with ".HCDiffsMetadata". No code derives one from the other here, so both literals must be
// kept in step by hand.
inline constexpr char hcDiffsMetadataBasename[] = ".HCDiffsMetadata";
inline constexpr char hcStructVarsMetadataBasename[] = ".HCStructVarsMetadata";
inline constexpr char hcStructRearrangementsMetadataBasename[] = ".HCStructRearrangementsMetadata";
inline constexpr char geneStatusMetadataBasename[] = ".GeneStatusMetadata";
inline constexpr char refStatusMetadataBasename[] = ".RefStatusMetadata";

// --- type subdirectory: cDNA (isotig) outputs ---
inline constexpr char isotigsFNABasename[] = "JovIsotigs.fna";
inline constexpr char isotigsQualBasename[] = "JovIsotigs.qual";
// Four outputs share the stem "JovIsotigs" (.fna, .qual, .txt and .faa). Only the extension keeps
// them apart, so code that strips or replaces it can overwrite a sibling.
inline constexpr char isotigsScaffoldsBasename[] = "JovIsotigs.txt";
inline constexpr char isotigsLayoutBasename[] = "JovIsotigsLayout.txt";
// Search for the value when looking for this output on disk: it has neither the "JovIsotigs" stem
// nor a GFF extension.
inline constexpr char isotigsGFFBasename[] = "JovRefLink.txt";
inline constexpr char orfAlignBasename[] = "JovIsotigOrfAlign.txt";
inline constexpr char orfProteinBasename[] = "JovIsotigs.faa";

// --- type subdirectory: outputs of a multiplex master project ---
inline constexpr char multiplexMetricsBasename[] = "JovMultiplexMetrics.txt";
inline constexpr char hcMplexReportBasename[] = "JovHCMultiplexReport.txt";
inline constexpr char allMplexReportBasename[] = "JovAllMultiplexReport.txt";
inline constexpr char multiplexHCGenotypeBasename[] = "JovHCSampleVariantFrequency.txt";
inline constexpr char multiplexAllGenotypeBasename[] = "JovAllSampleVariantFrequency.txt";
// The companion rule of the variant reports does not carry over: "JovHCMultiplexReport.txt" goes
// with ".multiplexHCReportMetadata", where the words change order and case. Use the constant
// instead of building the name.
inline constexpr char hcMplexReportMetadataBasename[] = ".multiplexHCReportMetadata";
inline constexpr char allMplexReportMetadataBasename[] = ".multiplexAllReportMetadata";
inline constexpr char multiplexingHCGenotypeMetadataBasename[] = ".multiplexHCSampleVariantFrequencyMetadata";
inline constexpr char multiplexingAllGenotypeMetadataBasename[] = ".multiplexAllSampleVariantFrequencyMetadata";

/// Default name of the MID configuration file (not a project path).
inline constexpr char defaultMIDCfgFile[] = "MIDConfig.parse";

// --- separators of the read-file item syntax "[MID_List@](file | [regions:]directory)" ---
inline constexpr char FileDescSeparator[] = "@";
// The same character also ends the regions part, so the item has to be cut at "@" first.
// "a:b@1:run" then gives "a:b" and "1:run", and the second colon parts region "1" from directory
// "run"; cutting at the first colon would split the MID part instead.
inline constexpr char SchemeSeparator[] = ":";
// The separators are one-character strings, not chars: sizeof yields 2 because of the terminator,
// and a comparison with a single char needs element [0].
inline constexpr char MIDSeparator[] = ",";
// Equal to CustomSeparator and to the path separator. A "/" has a meaning in the MID part only
// after that part has been cut off at "@"; which of the two meanings applies depends on the
// context, not on the character.
inline constexpr char NumErrorSeparator[] = "/";
inline constexpr char CustomSeparator[] = "/";
inline constexpr char CustomSubSeparator[] = ":";

// --- project file: structure ---
inline constexpr char TRELVAN_PROJECT[] = "TrelvanProject";
inline constexpr char PROJECT_INFORMATION[] = "ProjectInformation";
inline constexpr char PROJECT_TYPE[] = "ProjectType";
inline constexpr char PROJECT_DIR[] = "ProjectDirectory";
inline constexpr char DATE_CREATED[] = "dateCreated";
inline constexpr char DATE_MODIFIED[] = "dateModified";
inline constexpr char SOFTWARE_VERSION[] = "SoftwareVersion";
inline constexpr char CONFIG[] = "Config";
inline constexpr char REFERENCE_FILES[] = "ReferenceFiles";
// Not parallel to "SetReadCount", so neither count's element name can be worked out from the
// other.
inline constexpr char SET_REF_COUNT[] = "VelGenomeCount";
inline constexpr char READ_FILES[] = "ReadFiles";
inline constexpr char SET_READ_COUNT[] = "SetReadCount";
inline constexpr char FILE_NODE[] = "File";
inline constexpr char PATH_NODE[] = "Path";
inline constexpr char TYPE_NODE[] = "Type";
// The three type words correspond to the three InputFile::FileType enumerators; a new enumerator
// would need a word here too.
inline constexpr char SFF_TYPE[] = "SFF";
inline constexpr char FASTA_TYPE[] = "Fasta";
inline constexpr char FASTQ_TYPE[] = "Fastq";
inline constexpr char FASTQ_SCORE_NODE[] = "FastqScoreType";
inline constexpr char STANDARD_TYPE[] = "Standard";
inline constexpr char ILLUMINA_TYPE[] = "Illumina";
inline constexpr char FASTQ_ACCNO_NODE[] = "FastqAccnoType";
inline constexpr char GENERAL_TYPE[] = "General";
// Begins with the whole of SRA_TYPE, so the words must be compared in full: a prefix test for
// "SRA" would accept "SRA-Jov" as well.
inline constexpr char SRAJOV_TYPE[] = "SRA-Jov";
inline constexpr char SRA_TYPE[] = "SRA";
// InputFile::sffDirFilename is a bare link name; the directory part comes from sffSubdirectory.
inline constexpr char SFF_DIR_FILENAME[] = "SFFDirFilename";
inline constexpr char RUN_NAME[] = "RunName";
inline constexpr char REGION[] = "Region";
inline constexpr char IS_PAIRED_END[] = "IsPairedEnd";
inline constexpr char DEFAULT_LIBRARY[] = "Library";
inline constexpr char RESCORE_FLAG[] = "Rescore";
inline constexpr char RESCORE_CONFIG_FILE[] = "RescoreConfigFile";
// Starts in lower case, unlike its neighbours. XML names are case-sensitive, so "RemoveFlag" would
// be a different name.
inline constexpr char REMOVE_FILE[] = "removeFlag";
inline constexpr char MULTIPLEX_NODE[] = "Multiplex";
inline constexpr char MULTIPLEX_CHANGE_NODE[] = "Changed";
inline constexpr char MULTIPLEX_SCHEME_NODE[] = "Scheme";
inline constexpr char MULTIPLEX_MID_NODE[] = "MID";
inline constexpr char MULTIPLEX_NAME_NODE[] = "Name";
inline constexpr char MULTIPLEX_SEQ_NODE[] = "Seq";
// MIDInfo::numErrors uses -2 for "none given", while 0 is a real limit that allows no differences.
// The two must stay distinct when the value is stored and read.
inline constexpr char MULTIPLEX_ERROR_NODE[] = "Error";
// MIDInfo::threepNumErrors has no word of its own in this vocabulary; it follows from the presence
// of a 3' sequence: 2 with one, 0 without.
inline constexpr char MULTIPLEX_THREEP_SEQ_NODE[] = "ThreepSeq";

// --- project file: configuration keys (children of "Config") ---
inline constexpr char MINIMUM_READ_LENGTH[] = "minimumReadLength";
inline constexpr char OVERLAP_SEED_STEP[] = "overlapSeedStep";
inline constexpr char OVERLAP_SEED_LENGTH[] = "overlapSeedLength";
inline constexpr char OVERLAP_MIN_SEED_COUNT[] = "overlapMinSeedCount";
inline constexpr char OVERLAP_SEED_HIT_LIMIT[] = "overlapSeedHitLimit";
inline constexpr char OVERLAP_HIT_POSITION_LIMIT[] = "overlapHitPositionLimit";
inline constexpr char OVERLAP_MATCH_IDENT_SCORE[] = "overlapMatchIdentScore";
inline constexpr char OVERLAP_MATCH_DIFF_SCORE[] = "overlapMatchDiffScore";
inline constexpr char OVERLAP_MATCH_UNIQUE_THRESH[] = "overlapMatchUniqueThresh";
inline constexpr char OVERLAP_MIN_MATCH_LENGTH[] = "overlapMinMatchLength";
inline constexpr char OVERLAP_MIN_MATCH_PCT_IDENT[] = "overlapMinMatchIdentity";
inline constexpr char ISOTIG_THRESH[] = "isotigThresh";
inline constexpr char ISOGROUP_THRESH[] = "isogroupThresh";
inline constexpr char ISOTIG_CONTIG_COUNT_THRESH[] = "isotigContigCountThresh";
inline constexpr char ISOTIG_CONTIG_LENGTH_THRESH[] = "isotigContigLengthThresh";
inline constexpr char ALL_CONTIG_THRESH[] = "allContigThresh";
inline constexpr char LARGE_CONTIG_THRESH[] = "largeContigThresh";
// Ends in "Threshold" where the neighbouring keys end in "Thresh"; a key typed by analogy would
// not match.
inline constexpr char SCAFFOLD_LEN_THRESH[] = "scaffoldLengthThreshold";
inline constexpr char MAP_MIN_CONTIG_DEPTH[] = "mapMinContigDepth";
inline constexpr char EXPECTED_DEPTH[] = "expectedDepth";
inline constexpr char NUM_CPU[] = "numCPU";
inline constexpr char ASSEMBLER_BATCH_SIZE[] = "assemblerBatchSize";
inline constexpr char MIN_SAMPLE_VAR_FREQ[] = "minSampleVariantFreqPct";
inline constexpr char MAX_SAMPLE_VAR_FREQ[] = "maxSampleVariantFreqPct";
inline constexpr char SIO_MEM_LIMIT[] = "SerialIOMemLimit";
inline constexpr char TRUE_PAIR_DISTANCE_THRESH[] = "truePairDistanceThresh";
inline constexpr char ISOTIG_SPLIT[] = "isotigDepthSplit";
inline constexpr char NUCLEOTIDE_FREQ_TBL[] = "nucleotideFreqTable";
inline constexpr char SINGLE_READ[] = "showSingleReadVariations";
inline constexpr char TESSEL[] = "tesselMappingMode";
inline constexpr char BACK_COMPATIBLE_CONTIGGING[] = "backwardCompatibleContigging";
inline constexpr char FINISH_MODE[] = "finishMode";
inline constexpr char AUTO_TRIMMING[] = "autoTrimming";
inline constexpr char LARGE_GENOME[] = "largeGenome";
inline constexpr char RIP_MODE[] = "ripMode";
inline constexpr char HETEROZYGOTE_MODE[] = "heterozygoteMode";
inline constexpr char CDNA_MODE_NODE[] = "cDNAMode";
inline constexpr char MULTIPLEX_MODE[] = "multiplexMode";
inline constexpr char USE_SIO[] = "UseSerialIO";
inline constexpr char SIO_MINIMIZE_DISK[] = "SerialIOMinimizeDisk";
inline constexpr char ACEMODE[] = "aceMode";
inline constexpr char ACE_READ_MODE[] = "aceReadMode";
inline constexpr char OUTPUT_PAIR_ALIGN_MODE[] = "pairAlignMode";
inline constexpr char ALIGN_INFO_MODE[] = "alignInfoMode";
inline constexpr char REFERENCE_MODE[] = "referenceMode";
// Key capitalisation varies within the group, as here against "screeningDatabase", so take keys
// from the constants.
inline constexpr char VECTOR_DATABASE[] = "VectorDatabase";
inline constexpr char SCREENING_DATABASE[] = "screeningDatabase";
inline constexpr char HAPLOTYPE_FILE[] = "haplotypeFile";
inline constexpr char TARGETED_REGION_FILE[] = "targetedRegionFile";
inline constexpr char ANNOTATION_FILE[] = "annotationFile";
inline constexpr char KNOWN_SNP_FILE[] = "knownSNPFile";
inline constexpr char ACCNO_RENAMING_FILE[] = "accessionRenameFile";
inline constexpr char FILTER_EXCLUDE_FILE[] = "filterExcludeFile";
inline constexpr char FILTER_INCLUDE_FILE[] = "filterIncludeFile";

// --- project file: value words (mixed case as written, upper-case twin as compared) ---
inline constexpr char NO_ACE[] = "None";
// The twin matches only text that has been upper-cased first: "none" and "None" both become
// "NONE", whereas an unconverted "None" compares unequal. A changed word needs its twin changed
// too.
inline constexpr char NO_ACE_UC[] = "NONE";
inline constexpr char ACE_FILE[] = "File";
inline constexpr char ACE_FILE_UC[] = "FILE";
inline constexpr char ACE_DIR[] = "Dir";
inline constexpr char ACE_DIR_UC[] = "DIR";
inline constexpr char ACE_AUTO[] = "Auto";
inline constexpr char ACE_AUTO_UC[] = "AUTO";
inline constexpr char ACE_CONSED[] = "Consed";
inline constexpr char ACE_CONSED_UC[] = "CONSED";
// Extends ACE_CONSED by two characters, so a prefix comparison would confuse the two modes;
// compare whole words.
inline constexpr char ACE_CONSED_16[] = "Consed16";
inline constexpr char ACE_CONSED_16_UC[] = "CONSED16";
inline constexpr char ACE_READ_DEFAULT[] = "Default";
inline constexpr char ACE_READ_DEFAULT_UC[] = "DEFAULT";
inline constexpr char ACE_READ_RAW[] = "Raw";
inline constexpr char ACE_READ_RAW_UC[] = "RAW";
inline constexpr char ACE_READ_TRIMMED[] = "Trimmed";
inline constexpr char ACE_READ_TRIMMED_UC[] = "TRIMMED";
// Same text as NO_ACE. The key the value belongs to decides its meaning, and changing one literal
// does not affect the other.
inline constexpr char PAIR_ALIGN_MODE_NONE[] = "None";
inline constexpr char PAIR_ALIGN_MODE_NONE_UC[] = "NONE";
inline constexpr char PAIR_ALIGN_MODE_TAB[] = "Tab";
inline constexpr char PAIR_ALIGN_MODE_TAB_UC[] = "TAB";
inline constexpr char PAIR_ALIGN_MODE_TEXT[] = "Text";
inline constexpr char PAIR_ALIGN_MODE_TEXT_UC[] = "TEXT";
inline constexpr char NO_ALIGN_INFO[] = "False";
inline constexpr char NO_ALIGN_INFO_UC[] = "FALSE";
inline constexpr char DO_ALIGN_INFO[] = "True";
inline constexpr char DO_ALIGN_INFO_UC[] = "TRUE";
inline constexpr char AUTO_ALIGN_INFO[] = "Auto";
inline constexpr char AUTO_ALIGN_INFO_UC[] = "AUTO";
// "Auto" is also a value of the ACE and alignment-info modes. Using the wrong group's constant
// gives the same result until one of them is changed.
inline constexpr char AUTO_REFERENCE_MODE[] = "Auto";
inline constexpr char AUTO_REFERENCE_MODE_UC[] = "AUTO";
inline constexpr char GDNA_REFERENCE_MODE[] = "Genome";
inline constexpr char GDNA_REFERENCE_MODE_UC[] = "GENOME";
inline constexpr char CDNA_REFERENCE_MODE[] = "cDNA";
inline constexpr char CDNA_REFERENCE_MODE_UC[] = "CDNA";
// Written in lower case, unlike "True" of DO_ALIGN_INFO, yet both have the twin "TRUE". After
// upper-casing they read alike, but the written text differs.
inline constexpr char TRUE_STRING[] = "true";
inline constexpr char TRUE_STRING_UC[] = "TRUE";
inline constexpr char FALSE_STRING[] = "false";
inline constexpr char FALSE_STRING_UC[] = "FALSE";

/// Version text written as "SoftwareVersion".
inline constexpr char PROJECT_SOFTWARE_VERSION[] = "2.7 (20120228_1408)";
