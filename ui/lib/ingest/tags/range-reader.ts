// The tag reader's input over any "read these bytes" function: a local file through the native file
// service, an HTTP server that answers byte ranges, or a media server's stream. Every read asks its source
// for exactly the bytes wanted, saying whether the reader looks elsewhere than where it stands (a search of
// the file's end for the tags some files end with); a source may keep blocks of its own, the reader keeps
// none.
import {
	EndOfStreamError,
	type IFileInfo,
	type IGetToken,
	type IReadChunkOptions,
	type ITokenizer
} from 'strtok3';

export interface ByteSource {
	readonly fileInfo: IFileInfo;
	/** Up to `count` bytes from `start`; fewer at the end of the file. `lookUp`: `start` is not where the
	 * reader stands, which it reads on from. */
	read(start: number, count: number, lookUp?: boolean): Promise<Uint8Array>;
}

function endOfStream(): EndOfStreamError {
	// The tag reader tells the end of its input by this class; the text is ours.
	const error = new EndOfStreamError();
	error.message = 'End of stream';
	return error;
}

export class RangeReader implements ITokenizer {
	position = 0;
	private readonly scratch = new Uint8Array(8);

	/** `randomAccess` false: the tag reader takes the input as a stream and never searches its end. */
	constructor(
		private readonly source: ByteSource,
		private readonly randomAccess = true
	) {}

	get fileInfo(): IFileInfo {
		return this.source.fileInfo;
	}

	async readBuffer(buffer: Uint8Array, options: IReadChunkOptions = {}): Promise<number> {
		const start = options.position ?? this.position;
		const copied = await this.fill(buffer, start, options.length ?? buffer.length);
		this.position = start + copied;
		return copied;
	}

	peekBuffer(buffer: Uint8Array, options: IReadChunkOptions = {}): Promise<number> {
		return this.fill(buffer, options.position ?? this.position, options.length ?? buffer.length);
	}

	readToken<T>(token: IGetToken<T>, position: number = this.position): Promise<T> {
		return this.decode(token, new Uint8Array(token.len), (buffer) => this.readBuffer(buffer, { position }));
	}

	peekToken<T>(token: IGetToken<T>, position: number | null = this.position): Promise<T> {
		const at = position ?? this.position;
		return this.decode(token, new Uint8Array(token.len), (buffer) =>
			this.peekBuffer(buffer, { position: at })
		);
	}

	readNumber(token: IGetToken<number>): Promise<number> {
		return this.decode(token, this.numberBuffer(token), (buffer) =>
			this.readBuffer(buffer, { length: token.len })
		);
	}

	peekNumber(token: IGetToken<number>): Promise<number> {
		return this.decode(token, this.numberBuffer(token), (buffer) =>
			this.peekBuffer(buffer, { length: token.len })
		);
	}

	async ignore(count: number): Promise<number> {
		if (count < 0) throw new RangeError('ignore length must be >= 0');
		const { size } = this.fileInfo;
		const left = size === undefined ? Infinity : Math.max(0, size - this.position);
		const skipped = Math.min(count, left);
		this.position += skipped;
		return skipped;
	}

	setPosition(offset: number): void {
		this.position = offset;
	}

	supportsRandomAccess(): boolean {
		return this.randomAccess;
	}

	async close(): Promise<void> {}

	async abort(): Promise<void> {}

	private async fill(buffer: Uint8Array, start: number, count: number): Promise<number> {
		// An empty range cannot be asked for; nothing is what was wanted.
		if (count <= 0) return 0;
		const bytes = await this.source.read(start, count, start !== this.position);
		const copied = Math.min(bytes.length, count);
		buffer.set(bytes.subarray(0, copied));
		return copied;
	}

	// Numbers share one scratch buffer; the rare wider number (an 80-bit float) gets its own.
	private numberBuffer(token: IGetToken<number>): Uint8Array {
		return token.len <= this.scratch.length ? this.scratch : new Uint8Array(token.len);
	}

	private async decode<T>(
		token: IGetToken<T>,
		buffer: Uint8Array,
		read: (buffer: Uint8Array) => Promise<number>
	): Promise<T> {
		if ((await read(buffer)) < token.len) throw endOfStream();
		return token.get(buffer, 0);
	}
}
