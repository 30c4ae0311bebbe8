// The page's one wrapper for outgoing HTTP: JSON bodies, a default time limit, a body reader chosen by the
// content type, an error for every status from 400, and error codes for the transport's failure texts.
import { errorMessage, isAppError } from './native/errors';
import { parseOutsideJson } from './outside-json';

/** The limits a request hands the transport, in milliseconds and bytes (see the native service's fetch). */
export interface TransportLimits {
	timeoutMs?: number;
	stallTimeoutMs?: number;
	deadlineMs?: number;
	maxBytes?: number;
}

/** A fetch-compatible transport; the page's is the native HTTP service. */
export type Transport = (input: string, init?: RequestInit & TransportLimits) => Promise<Response>;

export interface HttpResponse<T = unknown> {
	data: T;
	status: number;
	headers: Record<string, string>;
}

export class HttpError extends Error {
	override name = 'HttpError';
	constructor(readonly response: HttpResponse) {
		super(`HTTP ${response.status}`);
	}
}

export type HttpErrorCode =
	| 'ECONNREFUSED'
	| 'ETIMEDOUT'
	| 'ENOTFOUND'
	| 'ENETUNREACH'
	| 'REQUEST_CONFIGURATION_WRONG'
	| 'AbortError'
	| 'GENERIC_NETWORK_ERROR';

/** A transport failure with the code its text was classified as. */
export interface ClassifiedError extends Error {
	code: HttpErrorCode;
}

// First matching row wins; patterns are compared without regard to case.
const errorCodes: [pattern: string, code: HttpErrorCode][] = [
	['connection refused', 'ECONNREFUSED'],
	['os error 61', 'ECONNREFUSED'],
	['no connection', 'ECONNREFUSED'],
	['timed out', 'ETIMEDOUT'],
	['request canceled', 'ETIMEDOUT'],
	['dns error', 'ENOTFOUND'],
	['unreachable', 'ENETUNREACH'],
	['invalid args', 'REQUEST_CONFIGURATION_WRONG'],
	['request cancelled', 'AbortError']
];

/** Whether the request failed because its body passed the `maxBytes` it was given. */
export const isBodyTooLong = (error: unknown): boolean =>
	errorMessage(error).includes('the body is longer than');

export function classifyFailure(text: string): HttpErrorCode {
	const lower = text.toLowerCase();
	return errorCodes.find(([pattern]) => lower.includes(pattern))?.[1] ?? 'GENERIC_NETWORK_ERROR';
}

class ClearError extends Error {
	readonly status = 499;
	constructor(
		message: string,
		override readonly name: string,
		readonly code: string
	) {
		super(message);
	}
}

export interface RequestOptions extends Omit<RequestInit, 'body' | 'headers' | 'method'> {
	method?: string;
	body?: unknown;
	headers?: Record<string, string>;
	/** Connection time limit in milliseconds: it bounds the setting up of the connection, not the answer. */
	timeout?: number;
	/** How long the answer may stay silent, in milliseconds, the server's thinking included. */
	stallTimeout?: number;
	/** How long the whole request may take, body included, in milliseconds. */
	deadline?: number;
	/** The longest body taken, in bytes: a longer one fails the request while it arrives. */
	maxBytes?: number;
	/** Replace time-out and abort failures with plain "Request timeout" / "Request aborted" errors. */
	clarifyTimeoutError?: boolean;
}

type Reader = 'json' | 'text' | 'blob';

const officeDocuments = new Set([
	'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
	'application/vnd.openxmlformats-officedocument.presentationml.presentation',
	'application/vnd.openxmlformats-officedocument.wordprocessingml.document'
]);

export function readerFor(contentType: string | null): Reader {
	if (contentType === null) return 'text';
	const type = contentType.split(';')[0].trim().toLowerCase();
	if (officeDocuments.has(type)) return 'blob';
	if (type.startsWith('text/')) return 'text';
	if (type.includes('json')) return 'json';
	if (type.includes('xml')) return 'text';
	return 'blob';
}

const isRecord = (value: unknown): value is object => typeof value === 'object' && value !== null;

/**
 * The transport rejects with its failure text, bare, as an Error's message or in a native error record; all
 * are classified.
 * Errors that already say what they are (a cancellation, a time-out of the caller's signal) pass unchanged.
 */
function classifyTransportFailure(failure: unknown): unknown {
	if (failure instanceof Error) {
		if (failure.name === 'AbortError' || failure.name === 'TimeoutError' || 'code' in failure) return failure;
	} else if (typeof failure !== 'string' && !isAppError(failure)) {
		return failure;
	}
	const text = errorMessage(failure);
	return Object.assign(new Error(text, { cause: failure }), { code: classifyFailure(text) });
}

function clarify(error: unknown): unknown {
	const { name, code } = (isRecord(error) ? error : {}) as { name?: string; code?: string };
	if (name === 'TimeoutError' || code === 'ETIMEDOUT')
		return new ClearError('Request timeout', 'TimeoutError', 'TIMEOUT');
	if (name === 'AbortError' || code === 'AbortError')
		return new ClearError('Request aborted', 'AbortError', 'ABORTED');
	return error;
}

async function readBody(response: Response, method: string): Promise<unknown> {
	// A HEAD answer has no body to read, whatever type its headers announce.
	if (method.toUpperCase() === 'HEAD') return '';
	const reader = readerFor(response.headers.get('content-type'));
	let body: string | Blob;
	try {
		body = reader === 'blob' ? await response.blob() : await response.text();
	} catch (failure) {
		// The transfer failing half-way (a stall, the deadline, a body past its bound) is a transport failure.
		throw classifyTransportFailure(failure);
	}
	return reader === 'json' ? parseOutsideJson(body as string) : body;
}

export function createHttpClient(transport: Transport) {
	async function request<T>(url: string, options: RequestOptions = {}): Promise<HttpResponse<T>> {
		const {
			method = 'GET',
			body,
			headers = {},
			timeout = 10000,
			stallTimeout,
			deadline,
			maxBytes,
			clarifyTimeoutError = false,
			...rest
		} = options;
		const json = isRecord(body);
		const sentHeaders = json
			? { 'content-type': 'application/json', accept: 'application/json', ...headers }
			: headers;
		const sentBody = json ? JSON.stringify(body) : typeof body === 'string' && body !== '' ? body : undefined;
		try {
			let response: Response;
			try {
				response = await transport(url, {
					...rest,
					method,
					headers: sentHeaders,
					body: sentBody,
					timeoutMs: timeout,
					...(stallTimeout === undefined ? {} : { stallTimeoutMs: stallTimeout }),
					...(deadline === undefined ? {} : { deadlineMs: deadline }),
					...(maxBytes === undefined ? {} : { maxBytes })
				});
			} catch (failure) {
				throw classifyTransportFailure(failure);
			}
			const result: HttpResponse<T> = {
				data: (await readBody(response, method)) as T,
				status: response.status,
				headers: Object.fromEntries(response.headers)
			};
			if (response.status >= 400) throw new HttpError(result);
			return result;
		} catch (error) {
			throw clarifyTimeoutError ? clarify(error) : error;
		}
	}

	return {
		get: <T = unknown>(url: string, options: RequestOptions = {}) => request<T>(url, options),
		post: <T = unknown>(url: string, body: unknown, options: RequestOptions = {}) =>
			request<T>(url, { method: 'POST', body, ...options }),
		/** Whether the address answers below 400 within `timeout`, its whole answer included; never fails. */
		async ping(url: string, { timeout = 2000 }: { timeout?: number } = {}): Promise<boolean> {
			try {
				// A probe's time bounds the whole answer: a device that takes the connection and then
				// stays silent is as gone as one that refuses it.
				await request(url, { method: 'HEAD', timeout, deadline: timeout, cache: 'no-store' });
				return true;
			} catch (error) {
				console.debug('PING FAILED |', url, errorMessage(error));
				return false;
			}
		}
	};
}

export type HttpClientType = ReturnType<typeof createHttpClient>;
