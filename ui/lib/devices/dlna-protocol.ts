// The DLNA fourth field of a protocolInfo: the primary flag word, the seek operations and the
// conversion indicator.

export const flagByteCodes = Object.freeze({
	DLNA_ORG_FLAG_SENDER_PACED: 31,
	DLNA_ORG_FLAG_TIME_BASED_SEEK: 30,
	DLNA_ORG_FLAG_BYTE_BASED_SEEK: 29,
	DLNA_ORG_FLAG_PLAY_CONTAINER: 28,
	DLNA_ORG_FLAG_S0_INCREASE: 27,
	DLNA_ORG_FLAG_SN_INCREASE: 26,
	DLNA_ORG_FLAG_RTSP_PAUSE: 25,
	DLNA_ORG_FLAG_STREAMING_TRANSFER_MODE: 24,
	DLNA_ORG_FLAG_INTERACTIVE_TRANSFERT_MODE: 23,
	DLNA_ORG_FLAG_BACKGROUND_TRANSFERT_MODE: 22,
	DLNA_ORG_FLAG_CONNECTION_STALL: 21,
	DLNA_ORG_FLAG_DLNA_V15: 20
});

const bits = (...numbers: number[]) => numbers.reduce((word, bit) => (word | (1 << bit)) >>> 0, 0);
const f = flagByteCodes;

export const defaultFlags = Object.freeze({
	DLNA_STREAMING_BYTE_BASED_FLAGS: bits(
		f.DLNA_ORG_FLAG_DLNA_V15,
		f.DLNA_ORG_FLAG_BYTE_BASED_SEEK,
		f.DLNA_ORG_FLAG_BACKGROUND_TRANSFERT_MODE,
		f.DLNA_ORG_FLAG_STREAMING_TRANSFER_MODE
	),
	DLNA_STREAMING_TIME_BASED_FLAGS: bits(
		f.DLNA_ORG_FLAG_DLNA_V15,
		f.DLNA_ORG_FLAG_TIME_BASED_SEEK,
		f.DLNA_ORG_FLAG_BACKGROUND_TRANSFERT_MODE,
		f.DLNA_ORG_FLAG_STREAMING_TRANSFER_MODE
	),
	DLNA_ORIGIN_FLAGS: bits(
		f.DLNA_ORG_FLAG_DLNA_V15,
		f.DLNA_ORG_FLAG_CONNECTION_STALL,
		f.DLNA_ORG_FLAG_INTERACTIVE_TRANSFERT_MODE
	)
});

export function toDlnaFlagString(flags: number): string {
	return `DLNA.ORG_FLAGS=${(flags >>> 0).toString(16).padStart(8, '0')}${'0'.repeat(24)}`;
}

const seekModes: Record<string, string> = { range: '01', time: '10', both: '11' };

export function getDlnaSeekModeFeature(mode: string): string {
	return `DLNA.ORG_OP=${(Object.hasOwn(seekModes, mode) && seekModes[mode]) || '00'}`;
}

export function getDlnaTranscodeFeature(transcoded: boolean): string {
	return `DLNA.ORG_CI=${transcoded ? 1 : 0}`;
}

/** Range seeks, no transcoding, the time-based streaming flags: what a renderer is told of a plain file stream. */
export const STREAMING_DLNA_FEATURES = [
	getDlnaSeekModeFeature('range'),
	getDlnaTranscodeFeature(false),
	toDlnaFlagString(defaultFlags.DLNA_STREAMING_TIME_BASED_FLAGS)
].join(';');

export const DlnaProtocol = Object.freeze({
	flagByteCodes,
	defaultFlags,
	toDlnaFlagString,
	getDlnaSeekModeFeature,
	getDlnaTranscodeFeature
});
