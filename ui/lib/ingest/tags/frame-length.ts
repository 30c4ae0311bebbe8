// The length of an MPEG audio or ADTS stream whose head tells none (a VBR file without a frame count, any
// ADTS file): the audio's bytes, between the ID3v2 tag at its start and the tags after it, times the
// samples a byte carries in the frames of a few windows spread evenly over it. Counting every frame would
// read the whole file; a few percent of it keep the length within a fraction of a second.
import type { ByteSource } from './range-reader';

/** The share of the audio the windows take, their count at most, and the width each is kept within. */
const SAMPLED_SHARE = 0.05;
const MAX_WINDOWS = 16;
const MIN_WINDOW = 2 * 1024;
const MAX_WINDOW = 32 * 1024;
/** Audio up to this long is counted in one read. */
const WHOLE_SPAN = 64 * 1024;
/** Enough of the file's end for an ID3v1 tag and the footer of an APE tag or the end of Lyrics3 before it. */
const TAIL = 128 + 32;

interface Frame {
	length: number;
	samples: number;
	sampleRate: number;
	/** Frames of one stream agree in this: version, layer and rate, or profile, rate and channels. */
	kind: number;
}

const MPEG_RATES = [[11025, 12000, 8000], [], [22050, 24000, 16000], [44100, 48000, 32000]];
// Kbit/s by bitrate index: MPEG-1 layers I, II, III; then MPEG-2 and 2.5 layer I, and layers II and III.
const MPEG_BITRATES = [
	[0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],
	[0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],
	[0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],
	[0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256],
	[0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160]
];
const ADTS_RATES = [96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350];

function mpegFrame(bytes: Uint8Array, at: number): Frame | undefined {
	if (at + 4 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) return undefined;
	const version = (bytes[at + 1] >> 3) & 3;
	const layer = 4 - ((bytes[at + 1] >> 1) & 3);
	const bitrateIndex = bytes[at + 2] >> 4;
	const rateIndex = (bytes[at + 2] >> 2) & 3;
	// A reserved version, layer or rate, and a free or bad bitrate, tell no frame length.
	if (version === 1 || layer === 4 || rateIndex === 3 || bitrateIndex === 0 || bitrateIndex === 15) return;
	const mpeg1 = version === 3;
	const table = mpeg1 ? layer - 1 : layer === 1 ? 3 : 4;
	const bitrate = MPEG_BITRATES[table][bitrateIndex] * 1000;
	const sampleRate = MPEG_RATES[version][rateIndex];
	const padding = (bytes[at + 2] >> 1) & 1;
	const samples = layer === 1 ? 384 : layer === 3 && !mpeg1 ? 576 : 1152;
	const length =
		layer === 1
			? (Math.floor((12 * bitrate) / sampleRate) + padding) * 4
			: Math.floor(((samples / 8) * bitrate) / sampleRate) + padding;
	return { length, samples, sampleRate, kind: (version << 4) | (layer << 2) | rateIndex };
}

function adtsFrame(bytes: Uint8Array, at: number): Frame | undefined {
	if (at + 7 > bytes.length || bytes[at] !== 0xff || (bytes[at + 1] & 0xf6) !== 0xf0) return undefined;
	const rateIndex = (bytes[at + 2] >> 2) & 0xf;
	const length = ((bytes[at + 3] & 3) << 11) | (bytes[at + 4] << 3) | (bytes[at + 5] >> 5);
	if (rateIndex >= ADTS_RATES.length || length < 7) return undefined;
	const samples = 1024 * ((bytes[at + 6] & 3) + 1);
	const channels = ((bytes[at + 2] & 1) << 2) | (bytes[at + 3] >> 6);
	return {
		length,
		samples,
		sampleRate: ADTS_RATES[rateIndex],
		kind: (bytes[at + 2] >> 6) | (rateIndex << 2) | (channels << 6)
	};
}

type FrameAt = (bytes: Uint8Array, at: number) => Frame | undefined;

interface Run {
	bytes: number;
	samples: number;
	sampleRate: number;
	kind: number;
}

/**
 * The frames wholly inside a window, from the first one whose successor starts where it ends (a lone
 * sync pattern in the audio data is none) on until a frame of another kind or none follows.
 */
function framesIn(bytes: Uint8Array, frameAt: FrameAt, kind?: number): Run | undefined {
	for (let first = 0; first + 4 <= bytes.length; first++) {
		const frame = frameAt(bytes, first);
		if (!frame || (kind !== undefined && frame.kind !== kind)) continue;
		const next = frameAt(bytes, first + frame.length);
		if (!next || next.kind !== frame.kind) continue;
		const run = { bytes: 0, samples: 0, sampleRate: frame.sampleRate, kind: frame.kind };
		for (let at = first, f = frameAt(bytes, at); f?.kind === frame.kind && at + f.length <= bytes.length;) {
			run.bytes += f.length;
			run.samples += f.samples;
			at += f.length;
			f = frameAt(bytes, at);
		}
		return run;
	}
	return undefined;
}

const text = (bytes: Uint8Array, at: number, length: number) =>
	at < 0 ? '' : String.fromCharCode(...bytes.subarray(at, at + length));

const u32 = (bytes: Uint8Array, at: number) =>
	new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength).getUint32(at, true);

/** Where the ID3v2 tag at the file's start ends: 0 without one. */
async function audioStart(source: ByteSource): Promise<number> {
	const head = await source.read(0, 10);
	if (head.length < 10 || text(head, 0, 3) !== 'ID3') return 0;
	const size =
		((head[6] & 0x7f) << 21) | ((head[7] & 0x7f) << 14) | ((head[8] & 0x7f) << 7) | (head[9] & 0x7f);
	return 10 + size + (head[5] & 0x10 ? 10 : 0);
}

/** Where the tags after the audio begin: an ID3v1 tag, Lyrics3 before it, or an APE tag. */
async function audioEnd(source: ByteSource, size: number): Promise<number> {
	const tail = await source.read(Math.max(0, size - TAIL), Math.min(size, TAIL));
	let end = tail.length;
	if (text(tail, end - 128, 3) === 'TAG') end -= 128;
	if (text(tail, end - 9, 9) === 'LYRICS200') end -= Number.parseInt(text(tail, end - 15, 6), 10) + 15 || 0;
	else if (text(tail, end - 32, 8) === 'APETAGEX') {
		const tagSize = u32(tail, end - 32 + 12);
		const hasHeader = u32(tail, end - 32 + 20) & 0x80000000;
		end -= tagSize + (hasHeader ? 32 : 0);
	}
	return Math.max(0, size - tail.length + end);
}

export interface FrameLength {
	duration: number;
	bitrate: number;
	/** Where every frame was counted. */
	numberOfSamples?: number;
}

/** The stream's length from sampled frames; none where no frames of its kind are found. */
export async function frameLength(
	source: ByteSource,
	size: number,
	kind: 'mpeg' | 'adts'
): Promise<FrameLength | undefined> {
	const frameAt = kind === 'adts' ? adtsFrame : mpegFrame;
	const start = await audioStart(source);
	const end = await audioEnd(source, size);
	const span = end - start;
	if (span <= 0) return undefined;
	const budget = span * SAMPLED_SHARE;
	const width = Math.round(Math.min(MAX_WINDOW, Math.max(MIN_WINDOW, budget / MAX_WINDOWS)));
	const count = Math.min(MAX_WINDOWS, Math.max(2, Math.floor(budget / width)));
	// A short stream is counted whole, in one read. Else each window lies amid its stretch of the audio: a
	// stream's first and last frames are seldom like the rest.
	const whole = span <= WHOLE_SPAN;
	const windows = whole
		? [{ at: start, width: span }]
		: Array.from({ length: count }, (_, k) => ({
				at: start + Math.round(((k + 0.5) * span) / count - width / 2),
				width
			}));

	let stream: Run | undefined;
	let bytes = 0;
	let samples = 0;
	for (const window of windows) {
		const run = framesIn(await source.read(window.at, window.width), frameAt, stream?.kind);
		if (!run) continue;
		stream ??= run;
		bytes += run.bytes;
		samples += run.samples;
	}
	if (!stream || bytes === 0) return undefined;
	const duration = (span * samples) / bytes / stream.sampleRate;
	return { duration, bitrate: (8 * span) / duration, ...(whole && { numberOfSamples: samples }) };
}
