// Copies every console line of the page into the native log, so one file holds both halves' records.
import { log, type LogLevel } from '$lib/platform/native/log';
import { withoutProxyKey } from '$lib/smb/proxy-endpoint.svelte';

const methods = ['log', 'debug', 'info', 'warn', 'error'] as const;
type ConsoleMethod = (typeof methods)[number];

const levelOf: Record<ConsoleMethod, LogLevel> = {
	log: 'trace',
	debug: 'debug',
	info: 'info',
	warn: 'warn',
	error: 'error'
};

function reasonOf(error: unknown): string {
	return error instanceof Error ? error.message : String(error);
}

// An error's own fields are not enumerable: written as JSON it would read {}, its message and cause lost.
function errorsAsRecords(_key: string, value: unknown): unknown {
	if (!(value instanceof Error)) return value;
	return value.cause === undefined
		? { message: value.message }
		: { message: value.message, cause: value.cause };
}

function toJson(value: unknown): string {
	try {
		return JSON.stringify(value, errorsAsRecords) ?? String(value);
	} catch (error) {
		return `[Unserializable Object: ${reasonOf(error)}]`;
	}
}

export function renderLogArgument(value: unknown): string {
	if (typeof value !== 'object' || value === null) return String(value);
	if (value instanceof Error) {
		const { cause: reason } = value;
		const cause =
			reason === undefined ? '' : ` | Cause: ${typeof reason === 'string' ? reason : toJson(reason)}`;
		return `Error: ${value.message}${cause} | Stack: ${value.stack ?? 'No stack trace'}`;
	}
	return toJson(value);
}

export function renderLogLine(args: unknown[]): string {
	return args.map(renderLogArgument).join(' ');
}

function forward(level: LogLevel, line: string): void {
	// A failed send must stay silent: reporting it on the console would forward it again.
	log(level, line).catch(() => {});
}

export async function forwardConsoleToNativeLog(): Promise<void> {
	for (const method of methods) {
		const original = console[method].bind(console);
		const level = levelOf[method];
		console[method] = (...args: unknown[]) => {
			original(...args);
			const line = withoutProxyKey(renderLogLine(args));
			// Behind the current task, so a console call never waits for or reorders around the host.
			setTimeout(() => forward(level, line), 0);
		};
	}
}
