// The tag reader over a byte source, with the stream's length however long the stream. The reader stops
// an Ogg stream after its first pages and an ADTS stream after its first frames, which leaves a long file
// without a length: an Ogg file's length is then read from its last page, an MPEG audio or ADTS file's
// from frames sampled over it; nothing is walked to its end. Tags read another way are completed the same
// way from a byte source over their file. The length is read at best: a track whose length cannot be read
// keeps its tags without one.
import { parseFromTokenizer, type IAudioMetadata } from 'music-metadata';
import { toError } from '$lib/utils/values';
import { frameLength } from './frame-length';
import { RangeReader, type ByteSource } from './range-reader';

/** The longest an Ogg page can be: its header, 255 lacing values and 255 segments of 255 bytes. */
const MAX_OGG_PAGE = 27 + 255 + 255 * 255;
/** Where the last page nearly always lies: a longer last page is looked for as far back as one can be. */
const OGG_END = 8 * 1024;
/** Enough for the first Ogg page's header, its lacing values and an Opus stream header. */
const OGG_OPENING = 27 + 255 + 19;
const OPUS_RATE = 48000;

const text = (bytes: Uint8Array, at: number, length: number) =>
	String.fromCharCode(...bytes.subarray(at, at + length));

const view = (bytes: Uint8Array) => new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);

/** The length of the whole page starting at `at`, when its header and lacing values lie in `bytes`. */
function pageLength(bytes: Uint8Array, at: number): number | undefined {
	if (at + 27 > bytes.length || text(bytes, at, 4) !== 'OggS' || bytes[at + 4] !== 0) return undefined;
	const segments = bytes[at + 26];
	if (at + 27 + segments > bytes.length) return undefined;
	let length = 27 + segments;
	for (let i = 0; i < segments; i++) length += bytes[at + 27 + i];
	return length;
}

/** The table of the Ogg page checksum: CRC-32 of polynomial 0x04c11db7, unreflected. */
const CRC_TABLE = Uint32Array.from({ length: 256 }, (_, byte) => {
	let crc = byte << 24;
	for (let bit = 0; bit < 8; bit++) crc = crc & 0x80000000 ? (crc << 1) ^ 0x04c11db7 : crc << 1;
	return crc >>> 0;
});

/** Whether the page of `length` bytes at `at` holds its own checksum, taken with the checksum field as zeros. */
function checksumHolds(bytes: Uint8Array, at: number, length: number): boolean {
	let crc = 0;
	for (let i = 0; i < length; i++) {
		const byte = i >= 22 && i < 26 ? 0 : bytes[at + i];
		crc = ((crc << 8) ^ CRC_TABLE[((crc >>> 24) ^ byte) & 0xff]) >>> 0;
	}
	return crc === view(bytes).getUint32(at + 22, true);
}

/**
 * The granule position of the stream's last page that ends a packet. A page counts only when its checksum
 * holds: audio data that happens to hold the capture pattern is passed over, and the last page counts even
 * where bytes follow it (a tag some taggers append).
 */
function lastGranule(tail: Uint8Array, serial: number): bigint | undefined {
	for (let at = tail.length - 27; at >= 0; at--) {
		const length = pageLength(tail, at);
		if (length === undefined || at + length > tail.length || !checksumHolds(tail, at, length)) continue;
		if (view(tail).getUint32(at + 14, true) !== serial) continue;
		const granule = view(tail).getBigInt64(at + 6, true);
		if (granule >= 0n) return granule;
	}
	return undefined;
}

type Length = Pick<IAudioMetadata['format'], 'duration' | 'numberOfSamples' | 'bitrate'>;

async function oggLength(source: ByteSource, size: number, format: IAudioMetadata['format']) {
	const opening = await source.read(0, Math.min(size, OGG_OPENING));
	if (pageLength(opening, 0) === undefined) return undefined;
	const serial = view(opening).getUint32(14, true);
	const lastPageIn = async (span: number) => {
		const start = Math.max(0, size - span);
		return lastGranule(await source.read(start, size - start), serial);
	};
	let granule = await lastPageIn(OGG_END);
	if (granule === undefined && size > OGG_END) granule = await lastPageIn(MAX_OGG_PAGE);
	if (granule === undefined) return undefined;
	const packet = 27 + opening[26];
	// An Opus granule counts 48 kHz samples from before the samples the decoder drops at the start.
	const opus = text(opening, packet, 8) === 'OpusHead' && packet + 12 <= opening.length;
	const samples = opus ? Number(granule) - view(opening).getUint16(packet + 10, true) : Number(granule);
	const rate = opus ? OPUS_RATE : format.sampleRate;
	if (!rate) return undefined;
	const duration = samples / rate;
	return { numberOfSamples: samples, duration, bitrate: format.bitrate ?? (8 * size) / duration };
}

/** The tags with the length put in, where a length was found. */
export function withLength(tags: IAudioMetadata, { duration, numberOfSamples, bitrate }: Length) {
	if (duration === undefined) return tags;
	const found = Object.entries({ duration, numberOfSamples, bitrate }).filter(
		([, value]) => value !== undefined
	);
	return { ...tags, format: { ...tags.format, ...Object.fromEntries(found) } };
}

/**
 * Tags read whole but for a length that could not be read, with why: the track is kept without a length,
 * and the reader names it in its log (a parsing worker has no log of its own, so the text travels along).
 */
export type TagsRead = IAudioMetadata & { lengthFailure?: string };

/** The length step is best effort: whatever fails in it leaves the tags as they were read. */
export async function lengthAtBest(
	tags: IAudioMetadata,
	step: () => Promise<IAudioMetadata>
): Promise<TagsRead> {
	try {
		return await step();
	} catch (error) {
		return { ...tags, lengthFailure: toError(error).message };
	}
}

/**
 * The length of a stream the reader left without one, where its container tells how: MPEG audio (whose
 * reader names ADTS by the MPEG version its header gives) from frames sampled over it, Ogg from its last page.
 */
function lengthOfContainer(source: ByteSource, size: number, format: IAudioMetadata['format']) {
	const { container } = format;
	if (container === 'Ogg') return oggLength(source, size, format);
	if (container === 'MPEG') return frameLength(source, size, 'mpeg');
	if (container?.startsWith('ADTS/')) return frameLength(source, size, 'adts');
	return undefined;
}

/** The tags with the length read from `source` where the tag reader gave none and the size is known. */
export async function completeLength(tags: IAudioMetadata, source: ByteSource): Promise<TagsRead> {
	const { size } = source.fileInfo;
	if (tags.format.duration !== undefined || !size) return tags;
	return lengthAtBest(tags, async () => {
		const length = await lengthOfContainer(source, size, tags.format);
		return length ? withLength(tags, length) : tags;
	});
}

export async function parseWithLength(source: ByteSource): Promise<TagsRead> {
	return completeLength(await parseFromTokenizer(new RangeReader(source)), source);
}
